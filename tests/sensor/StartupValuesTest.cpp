// The numbers the start derives from the settings, over the whole range a patch can send.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "sensor/ColorScaling.h"
#include "sensor/StereoValues.h"
#include "support/ErrorText.h"

namespace kx::test {
namespace {

using kx::media::SizeBase;
namespace Sensor = kx::Sensor;

TEST(StereoValues, LeftRightCheckThresholdIsAFifthWithinTheEnginesRange)
{
    // Each case pairs a visibility with the expected threshold, a fifth of it truncated and
    // clamped to 0..127: 4 gives 0, 635 gives exactly 127, and 1000 and the int32 maximum both
    // clamp to 127.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 0}, {4, 0}, {5, 1}, {50, 10}, {300, 60}, {635, 127}, {1000, 127}, {8000, 127}, {-50, 0},
        {std::numeric_limits<std::int32_t>::max(), 127}, {std::numeric_limits<std::int32_t>::min(), 0},
    };
    for (const auto& [visibility, threshold] : cases)
        EXPECT_EQ(Sensor::leftRightCheckThreshold(visibility), threshold) << visibility;
}

TEST(StereoValues, ConfidenceThresholdIsComputedInSinglePrecision)
{
    // The threshold falls as confidence rises, clamped to 0..255, and NaN gives 255. The 0.8f case
    // expects 50, not the exact 255 × 0.2 = 51, because the float arithmetic lands just under 51
    // before truncation.
    const std::pair<float, std::int32_t> cases[] = {
        {55.0f / 255.0f, 200}, {0.5f, 127}, {0.8f, 50}, {0.0f, 255}, {1.0f, 0},
        {-1.0f, 255}, {2.0f, 0}, {std::numeric_limits<float>::infinity(), 0},
        {-std::numeric_limits<float>::infinity(), 255}, {std::nanf(""), 255},
    };
    for (const auto& [confidence, threshold] : cases)
        EXPECT_EQ(Sensor::confidenceThreshold(confidence), threshold) << confidence;
}

TEST(StereoValues, MedianKernelGrowsAbove480Lines)
{
    // 480 lines is the last height that keeps the 5x5 kernel; 481 is the first to get 7x7.
    EXPECT_EQ(Sensor::medianFilter(400), dai::MedianFilter::KERNEL_5x5);
    EXPECT_EQ(Sensor::medianFilter(480), dai::MedianFilter::KERNEL_5x5);
    EXPECT_EQ(Sensor::medianFilter(481), dai::MedianFilter::KERNEL_7x7);
    EXPECT_EQ(Sensor::medianFilter(800), dai::MedianFilter::KERNEL_7x7);
}

TEST(StereoValues, MinimumRangeIsTheDepthOfA95PixelDisparity)
{
    // Baseline is in centimetres and range in millimetres, rounded up: 400 × 7.5 × 10 / 95 =
    // 315.79 gives 316. A zero, negative, NaN or infinite focal length gives 0.
    const struct {
        float focal, baseline;
        std::int32_t range;
    } cases[] = {
        {95.0f, 1.0f, 10},       // 95 px at 1 cm: 10 mm
        {400.0f, 7.5f, 316},     // 315.79 rounds up
        {800.0f, 7.5f, 632},     // 631.58
        {0.0f, 7.5f, 0},
        {std::nanf(""), 7.5f, 0},
        {std::numeric_limits<float>::infinity(), 7.5f, 0},
        {-400.0f, 7.5f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sensor::minimumRange(c.focal, c.baseline), c.range) << c.focal << " x " << c.baseline;
}

TEST(ColorScaling, ScalesThenCropsAboutTheCentre)
{
    const SizeBase<int> hd{1920, 1080};
    // The ratio scales the sensor to the requested height, and the crop removes the excess width
    // evenly from both sides. For example, 1080 × 4/9 = 480 and the width becomes 854, so (854 −
    // 640) / 2 = 107 is cropped per side, stored as the fraction 107/854.
    const struct {
        SizeBase<int> requested;
        SizeBase<int> sensor;
        int numerator, denominator;
        float cropX, cropY;
    } cases[] = {
        {{640, 480}, hd, 4, 9, 107.0f / 854.0f, 0.0f}, // 854x480 after 4/9
        {{832, 480}, hd, 4, 9, 11.0f / 854.0f, 0.0f},
        {{1280, 720}, hd, 1280, 1920, 0.0f, 0.0f},
        {{2560, 1440}, {3840, 2160}, 2560, 3840, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        const auto scaling = Sensor::colorScaling(c.requested, c.sensor);
        ASSERT_TRUE(scaling) << c.requested.width << "x" << c.requested.height;
        EXPECT_EQ(scaling->ispNumerator, c.numerator);
        // The ratio is expected unreduced, for example 1280/1920 rather than 2/3.
        EXPECT_EQ(scaling->ispDenominator, c.denominator);
        EXPECT_EQ(scaling->video, c.requested);
        EXPECT_FLOAT_EQ(scaling->cropX, c.cropX);
        EXPECT_FLOAT_EQ(scaling->cropY, c.cropY);
    }
}

TEST(ColorScaling, LeavesASensorOfTheRequestedWidthAloneAndRefuses768Lines)
{
    // When the sensor already has the requested width, no scaling is returned at all.
    EXPECT_FALSE(Sensor::colorScaling({1920, 1080}, {1920, 1080}));
    EXPECT_FALSE(Sensor::colorScaling({3840, 2160}, {3840, 2160}));
    expectError<std::invalid_argument>([] { Sensor::colorScaling({1024, 768}, {1920, 1080}); },
                                       "Invalid resolution color 1024x768");
    // 768 lines throws only when a ratio must be found; on a sensor of that same width, the result
    // is simply empty.
    EXPECT_FALSE(Sensor::colorScaling({1024, 768}, {1024, 768})) << "only a scaling needs a ratio";
}

TEST(ColorScaling, KnowsEverySensorModesSize)
{
    using R = dai::ColorCameraProperties::SensorResolution;
    // The value is the camera library's, which the resolution tables store.
    const struct {
        R resolution;
        int value;
        SizeBase<int> size;
    } cases[] = {
        {R::THE_1080_P, 0, {1920, 1080}},
        {R::THE_4_K, 1, {3840, 2160}},
        {R::THE_12_MP, 2, {4056, 3040}},
        {R::THE_1352X1012, 12, {1352, 1012}},
        {R::THE_2024X1520, 13, {2024, 1520}},
    };
    for (const auto& c : cases) {
        // The enum values must match the camera library's numbering, since the resolution tables
        // store them as integers.
        EXPECT_EQ(static_cast<int>(c.resolution), c.value);
        EXPECT_EQ(Sensor::colorSensorSize(c.resolution), c.size) << c.value;
    }
    // An enum value outside the known modes must throw, not return a size.
    EXPECT_THROW(Sensor::colorSensorSize(static_cast<R>(99)), std::invalid_argument);
}

} // namespace
} // namespace kx::test
