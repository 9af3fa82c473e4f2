// The undistortion maps: which camera's maps each alignment gets, what a bad calibration
// leaves behind, the mirror and the undistortion scale.
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "sensor/UndistortMaps.h"
#include "support/ErrorText.h"

namespace {

using kx::Sensor::AlignData;
using kx::Sensor::CachedTables;
using kx::Sensor::Calibration;
using kx::Sensor::CameraCalibration;

const std::vector<float> barrel{-0.2f, 0.05f, 0.0f, 0.0f, 0.01f};

// A camera whose principal point is well off the image centre, so a mirror about it is not a
// mirror about the centre.
CameraCalibration camera(int width, int height, std::vector<float> distortion)
{
    CameraCalibration block;
    block.intrinsics << 0.8f * width, 0, 0.6f * width, 0, 0.8f * width, 0.45f * height, 0, 0, 1;
    block.distortion = std::move(distortion);
    block.width = width;
    block.height = height;
    return block;
}

// The blocks differ in size, so a map's size tells which block it was built from.
const cv::Size depthSize{64, 40};
const cv::Size colorSize{80, 48};
const cv::Size oldDepthSize{3, 1};
const cv::Size oldColorSize{5, 1};

Calibration calibration(bool depthCoefficients, bool colorCoefficients)
{
    Calibration c;
    c.depth = camera(depthSize.width, depthSize.height, depthCoefficients ? barrel : std::vector<float>{});
    c.color = camera(colorSize.width, colorSize.height, colorCoefficients ? barrel : std::vector<float>{});
    return c;
}

void fillWithOldMaps(CachedTables& cache)
{
    cache.write([](CachedTables::Tables& tables) {
        tables.undistortMaps = {cv::UMat(oldDepthSize, CV_16SC2, cv::Scalar(1, 2)), cv::UMat(oldDepthSize, CV_16UC1),
                                cv::UMat(oldColorSize, CV_16SC2, cv::Scalar(3, 4)), cv::UMat(oldColorSize, CV_16UC1)};
    });
}

// Where the pair in slots `first`, `first + 1` came from, by its size.
std::string origin(const CachedTables::Tables& tables, int first)
{
    const cv::UMat& map1 = tables.undistortMaps[first];
    const cv::UMat& map2 = tables.undistortMaps[first + 1];
    if (map1.empty() && map2.empty())
        return "empty";
    if (map1.type() != CV_16SC2 || map2.type() != CV_16UC1 || map1.size() != map2.size())
        return "malformed";
    const cv::Size size = map1.size();
    return size == depthSize      ? "depth"
           : size == colorSize    ? "color"
           : size == oldDepthSize ? "old depth"
           : size == oldColorSize ? "old color"
                                  : "unknown";
}

bool equal(const cv::UMat& a, const cv::UMat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(UndistortMaps, EachAlignmentTakesItsCamerasMaps)
{
    // Written for a cache that held maps before; a fresh cache has none to keep.
    struct Case {
        AlignData align;
        bool depthCoefficients, colorCoefficients;
        const char* depthMaps;
        const char* colorMaps;
    } cases[] = {
        {AlignData::off, false, false, "old depth", "old color"},
        {AlignData::off, true, false, "depth", "old color"},
        {AlignData::off, false, true, "old depth", "color"},
        {AlignData::off, true, true, "depth", "color"},
        {AlignData::colorcpu, false, false, "old depth", "old color"},
        {AlignData::colorcpu, true, false, "depth", "old color"},
        {AlignData::colorcpu, false, true, "old depth", "color"},
        {AlignData::colorcpu, true, true, "depth", "color"},
        // The colour image is in the depth camera's frame: the colour maps copy the depth ones.
        {AlignData::depth, false, false, "old depth", "old color"},
        {AlignData::depth, true, false, "depth", "old color"},
        {AlignData::depth, false, true, "old depth", "old depth"},
        {AlignData::depth, true, true, "depth", "depth"},
        // The depth image is in the colour camera's frame: both pairs are the colour camera's.
        {AlignData::color, false, false, "old depth", "old color"},
        {AlignData::color, true, false, "old depth", "old color"},
        {AlignData::color, false, true, "color", "color"},
        {AlignData::color, true, true, "color", "color"},
    };
    const auto whenFresh = [](std::string expected) { return expected.starts_with("old") ? "empty" : expected; };
    for (const auto& c : cases) {
        for (const bool fresh : {true, false}) {
            SCOPED_TRACE(testing::Message() << "align " << static_cast<int>(c.align) << ", coefficients depth "
                                            << c.depthCoefficients << " color " << c.colorCoefficients
                                            << (fresh ? ", fresh cache" : ", old maps"));
            CachedTables cache;
            if (!fresh)
                fillWithOldMaps(cache);
            kx::Sensor::rebuildUndistortMaps(calibration(c.depthCoefficients, c.colorCoefficients), cache, 0.5, false,
                                             c.align);
            cache.read([&](const CachedTables::Tables& tables) {
                EXPECT_EQ(origin(tables, 0), fresh ? whenFresh(c.depthMaps) : c.depthMaps);
                EXPECT_EQ(origin(tables, 2), fresh ? whenFresh(c.colorMaps) : c.colorMaps);
                if (std::string(c.depthMaps) == c.colorMaps) {
                    EXPECT_TRUE(equal(tables.undistortMaps[0], tables.undistortMaps[2]));
                    EXPECT_TRUE(equal(tables.undistortMaps[1], tables.undistortMaps[3]));
                }
            });
        }
    }
}

TEST(UndistortMaps, ABadCalibrationKeepsEveryPreviousMap)
{
    // The colour block is the bad one, so a good depth pair is already built when it fails.
    const auto badColor = [](auto change) {
        Calibration c = calibration(true, true);
        change(c.color);
        return c;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Calibration calibration;
        double scale;
        const char* text; // null: the image library's own error
    } cases[] = {
        {"three coefficients", badColor([](CameraCalibration& b) { b.distortion.resize(3); }), 0.5, nullptr},
        {"six coefficients", badColor([](CameraCalibration& b) { b.distortion.resize(6); }), 0.5, nullptr},
        {"no size", badColor([](CameraCalibration& b) { b.width = b.height = 0; }), 0.5,
         "Invalid calibration for undistortion"},
        {"negative width", badColor([](CameraCalibration& b) { b.width = -80; }), 0.5,
         "Invalid calibration for undistortion"},
        {"reset intrinsics", badColor([](CameraCalibration& b) { b.intrinsics = CameraCalibration::resetIntrinsics(); }),
         0.5, "Invalid calibration for undistortion"},
        {"NaN focal length", badColor([](CameraCalibration& b) { b.intrinsics(0, 0) = NAN; }), 0.5,
         "Invalid calibration for undistortion"},
        {"infinite principal point", badColor([](CameraCalibration& b) { b.intrinsics(1, 2) = INFINITY; }), 0.5,
         "Invalid calibration for undistortion"},
        {"NaN coefficient", badColor([](CameraCalibration& b) { b.distortion[0] = NAN; }), 0.5,
         "Invalid calibration for undistortion"},
        {"NaN scale", calibration(true, true), nan, "Invalid undistortion scale"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CachedTables cache;
        fillWithOldMaps(cache);
        const auto rebuild = [&] {
            kx::Sensor::rebuildUndistortMaps(c.calibration, cache, c.scale, false, AlignData::off);
        };
        if (c.text)
            kx::test::expectError<std::invalid_argument>(rebuild, c.text);
        else
            EXPECT_THROW(rebuild(), cv::Exception);
        cache.read([](const CachedTables::Tables& tables) {
            EXPECT_EQ(origin(tables, 0), "old depth");
            EXPECT_EQ(origin(tables, 2), "old color");
        });
    }
}

// The colour camera's image of a ramp whose value is its column, remapped with its maps; NaN
// wherever a sample touches the outside.
cv::Mat remappedRamp(const Calibration& c, bool flip)
{
    CachedTables cache;
    kx::Sensor::rebuildUndistortMaps(c, cache, 0.0, flip, AlignData::color);
    cv::Mat ramp(colorSize, CV_32F);
    for (int x = 0; x < ramp.cols; ++x)
        ramp.col(x).setTo(x);
    cv::Mat out;
    cache.read([&](const CachedTables::Tables& tables) {
        cv::remap(ramp, out, tables.undistortMaps[2], tables.undistortMaps[3], cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                  std::numeric_limits<float>::quiet_NaN());
    });
    return out;
}

TEST(UndistortMaps, FlipMirrorsTheImageAboutThePrincipalPoint)
{
    // Radial distortion only: it is symmetric about the principal point, so the flipped maps
    // sample the column mirrored about cx wherever the plain maps sample a column.
    const Calibration c = calibration(false, true);
    const float cx = c.color.intrinsics(0, 2);
    const cv::Mat plain = remappedRamp(c, false);
    const cv::Mat flipped = remappedRamp(c, true);
    ASSERT_EQ(plain.size(), colorSize);
    ASSERT_EQ(flipped.size(), colorSize);

    int compared = 0;
    for (int y = 0; y < colorSize.height; ++y)
        for (int x = 0; x < colorSize.width; ++x) {
            const float a = plain.at<float>(y, x), b = flipped.at<float>(y, x);
            if (std::isnan(a) || std::isnan(b))
                continue;
            ++compared;
            ASSERT_NEAR(a + b, 2 * cx, 1.0 / 16) << "at " << x << "," << y;
        }
    // Scale 0 keeps valid pixels only; the mirror of most of them is inside the image too.
    EXPECT_GT(compared, colorSize.area() / 2);
    // Plain, the ramp still rises from left to right; flipped, it falls.
    const int row = colorSize.height / 2;
    EXPECT_LT(plain.at<float>(row, 24), plain.at<float>(row, 72));
    EXPECT_GT(flipped.at<float>(row, 24), flipped.at<float>(row, 72));
}

// How many map entries sample more than half a pixel beyond the source image's edges (the
// image spans 0..width and 0..height here).
int outside(const CameraCalibration& block, double scale)
{
    Calibration c;
    c.depth = block;
    CachedTables cache;
    kx::Sensor::rebuildUndistortMaps(c, cache, scale, false, AlignData::off);
    cv::Mat x, y;
    cache.read([&](const CachedTables::Tables& tables) {
        cv::convertMaps(tables.undistortMaps[0], tables.undistortMaps[1], x, y, CV_32FC1);
    });
    int count = 0;
    for (int r = 0; r < x.rows; ++r)
        for (int col = 0; col < x.cols; ++col) {
            const float u = x.at<float>(r, col), v = y.at<float>(r, col);
            count += u < -0.5f || u > block.width + 0.5f || v < -0.5f || v > block.height + 0.5f;
        }
    return count;
}

TEST(UndistortMaps, TheScaleChoosesBetweenValidPixelsAndEverySourcePixel)
{
    const CameraCalibration block = camera(depthSize.width, depthSize.height, barrel);
    const cv::Matx33d validOnly = kx::Sensor::undistortedCameraMatrix(block, 0.0);
    const cv::Matx33d everything = kx::Sensor::undistortedCameraMatrix(block, 1.0);
    // Keeping every source pixel takes a wider view: a shorter focal length.
    EXPECT_LT(everything(0, 0), validOnly(0, 0));
    EXPECT_LT(everything(1, 1), validOnly(1, 1));
    EXPECT_EQ(outside(block, 0.0), 0);
    EXPECT_GT(outside(block, 1.0), 0);

    // Out-of-range scales are clamped; those inside, negative ones too, pass unchanged.
    struct Case {
        double scale, sameAs;
    } cases[] = {
        {7.0, 1.0},
        {std::numeric_limits<double>::infinity(), 1.0},
        {-std::numeric_limits<double>::infinity(), -1.0},
        {-1e300, -1.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kx::Sensor::undistortedCameraMatrix(block, c.scale),
                  kx::Sensor::undistortedCameraMatrix(block, c.sameAs))
            << c.scale;
    const cv::Matx33d negative = kx::Sensor::undistortedCameraMatrix(block, -0.5);
    EXPECT_NE(negative, validOnly);
    EXPECT_NE(negative, kx::Sensor::undistortedCameraMatrix(block, -1.0));
}

} // namespace
