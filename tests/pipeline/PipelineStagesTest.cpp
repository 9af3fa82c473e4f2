// What each output stage makes of a device frame set, against references computed here from
// the input values. The value cases run twice: on the processor, and on PoCL's OpenCL device
// when the machine has one (skipped otherwise), with the same references.
#include "pipeline/PipelineFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace Colormap = kx::test::Colormap;
using kx::test::Device;
using kx::test::keyOf;
using kx::test::OutputSet;
using kx::test::pixels;
namespace fourcc = kx::media::fourcc;

// One frame set through a fresh pipeline with the owner's settings.
class Stages : public kx::test::PipelineTest, public testing::WithParamInterface<Device> {
protected:
    Stages() : PipelineTest(GetParam()) {}

    void SetUp() override
    {
        if (GetParam() == Device::opencl && !owner.usesOpencl())
            GTEST_SKIP() << "no OpenCL device here";
    }

    OutputSet run(const kx::Sensor::DeviceFrameSet& set)
    {
        build().push(set);
        OutputSet result = kx::test::takeWithin(*pipeline);
        EXPECT_TRUE(log.posts().empty()) << log.posts().front();
        return result;
    }

    static kx::Sensor::DeviceFrameSet setOf(std::initializer_list<std::shared_ptr<dai::ImgFrame>> frames)
    {
        kx::Sensor::DeviceFrameSet set;
        for (const auto& frame : frames)
            set.add(frame);
        return set;
    }
};

std::string deviceName(const testing::TestParamInfo<Device>& info)
{
    return testing::PrintToString(info.param);
}

// Depth in millimetres, 0 to 65535, varying along both axes.
cv::Mat depthRamp(cv::Size size)
{
    cv::Mat depth(size, CV_16UC1);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            depth.at<std::uint16_t>(y, x) = static_cast<std::uint16_t>(x == 0 && y == 0 ? 65535 : 977 * x + 4099 * y);
    return depth;
}

double valueAt(const cv::Mat& image, int y, int x, int channel = 0)
{
    cv::Mat one;
    image.row(y).col(x).reshape(1, 1).convertTo(one, CV_64F);
    return one.at<double>(0, channel);
}

struct DepthCase {
    int type;
    float scale; // @distmeter's depth scale
    std::int32_t onlyPlayers;
};

class DepthStage : public Stages {};

// Depth in the output type, times 0.001 for metres or 1 for millimetres; integer outputs
// round to the nearest integer. Without a player map @onlyplayers masks nothing.
TEST_P(DepthStage, MillimetresTimesTheScaleInTheOutputType)
{
    const DepthCase cases[] = {
        {CV_32SC1, 1.0f, 0}, {CV_32SC1, 0.001f, 0}, {CV_32FC1, 0.001f, 0},
        {CV_32FC1, 1.0f, 15}, {CV_64FC1, 0.001f, 1},
    };
    const cv::Mat depth = depthRamp({64, 4});
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(fmt::format("type {} scale {} onlyplayers {}", c.type, c.scale, c.onlyPlayers));
        outputs(true, Colormap::off, false, 0);
        owner.outputTypes[0] = c.type;
        owner.mmToUnits = c.scale;
        owner.settings.tracking.onlyPlayers = c.onlyPlayers;
        const OutputSet set = run(setOf({kx::test::depthFrame(depth, keyOf(3))}));
        ASSERT_EQ(set.flags, kx::media::FrameType::depth);
        EXPECT_EQ(set.depth.format, fourcc::z16);
        EXPECT_EQ(set.depth.sequence.count(), keyOf(3));
        EXPECT_EQ(set.depth.time.count(), keyOf(3) / 1000);
        const cv::Mat out = pixels(set.depth);
        ASSERT_EQ(out.type(), c.type);
        ASSERT_EQ(out.size(), depth.size());
        const bool integer = CV_MAT_DEPTH(c.type) == CV_32S;
        for (int y = 0; y < depth.rows; ++y)
            for (int x = 0; x < depth.cols; ++x) {
                const double expected = depth.at<std::uint16_t>(y, x) * static_cast<double>(c.scale);
                const double tolerance = integer ? 0.5 + 1e-6 : std::abs(expected) * 1e-6;
                ASSERT_NEAR(valueAt(out, y, x), expected, tolerance) << x << "," << y;
            }
        pipeline.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, DepthStage, testing::Values(Device::cpu, Device::opencl), deviceName);

// NV12 of one colour everywhere: Y 120, U 100, V 180.
cv::Mat nv12Colour(cv::Size size)
{
    cv::Mat nv12(size.height * 3 / 2, size.width, CV_8UC1);
    nv12.rowRange(0, size.height).setTo(120);
    for (int y = size.height; y < nv12.rows; ++y)
        for (int x = 0; x < size.width; x += 2) {
            nv12.at<std::uint8_t>(y, x) = 100;
            nv12.at<std::uint8_t>(y, x + 1) = 180;
        }
    return nv12;
}

// That colour in RGB by the video-range BT.601 equations.
cv::Vec3d rgbOfNv12Colour()
{
    const double y = 1.164 * (120 - 16);
    const double u = 100 - 128;
    const double v = 180 - 128;
    return {y + 1.596 * v, y - 0.813 * v - 0.391 * u, y + 2.018 * u};
}

struct ColourCase {
    std::int32_t colormap;
    int type;
    kx::media::FourCC format;
    std::vector<double> pixel; // the expected first pixel, channel by channel
    double tolerance;
};

class ColourStage : public Stages {};

// The colour output in the @colormap layout: 8-bit, or float with 255 as 1.0.
TEST_P(ColourStage, ConvertsToTheColormapLayout)
{
    const cv::Vec3d rgb = rgbOfNv12Colour();
    const ColourCase cases[] = {
        {Colormap::rgb, CV_8UC3, fourcc::rgb, {rgb[0], rgb[1], rgb[2]}, 2},
        {Colormap::rgba, CV_8UC4, fourcc::rgba, {rgb[0], rgb[1], rgb[2], 255}, 2},
        {Colormap::argb, CV_8UC4, fourcc::argb, {255, rgb[0], rgb[1], rgb[2]}, 2},
        {Colormap::rgb, CV_32FC3, fourcc::rgb, {rgb[0] / 255, rgb[1] / 255, rgb[2] / 255}, 2.0 / 255},
        {Colormap::uyvy, CV_8UC2, fourcc::uyvy, {100, 120}, 1},
    };
    const cv::Size size{16, 8};
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(fmt::format("{} type {}", c.format, c.type));
        outputs(false, c.colormap, false, 0);
        owner.outputTypes[1] = c.type;
        const OutputSet set = run(setOf({kx::test::nv12Frame(nv12Colour(size), keyOf(2))}));
        ASSERT_EQ(set.flags, kx::media::FrameType::color);
        EXPECT_EQ(set.color.format, c.format);
        EXPECT_EQ(set.color.frameType, kx::media::FrameType::color);
        EXPECT_EQ(set.color.sequence.count(), keyOf(2));
        const cv::Mat out = pixels(set.color);
        ASSERT_EQ(out.type(), c.type);
        ASSERT_EQ(out.size(), size);
        for (int channel = 0; channel < out.channels(); ++channel)
            EXPECT_NEAR(valueAt(out, 5, 2, channel), c.pixel[static_cast<std::size_t>(channel)], c.tolerance)
                << "channel " << channel;
        if (c.format == fourcc::uyvy) {
            EXPECT_NEAR(valueAt(out, 5, 4, 0), 100, 1) << "U at even pixels";
            EXPECT_NEAR(valueAt(out, 5, 5, 0), 180, 1) << "V at odd pixels";
        }
        pipeline.reset();
    }
}

// A colour image the camera delivers in the output's layout goes out as it came: the output
// frame lends the device frame's own pixels.
TEST_P(ColourStage, AnImageAlreadyInTheLayoutIsNotCopied)
{
    outputs(false, Colormap::rgb, false, 0);
    cv::Mat rgb(8, 16, CV_8UC3);
    cv::randu(rgb, 0, 256);
    const auto frame = kx::test::deviceFrame(rgb, dai::ImgFrame::Type::RGB888i, kx::media::FrameType::color, keyOf(1));
    const OutputSet set = run(setOf({frame}));
    EXPECT_EQ(cv::norm(pixels(set.color), rgb, cv::NORM_INF), 0);
    if (GetParam() == Device::cpu) {
        EXPECT_EQ(set.color.image.getMat(cv::ACCESS_READ).data, frame->getData().data());
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, ColourStage, testing::Values(Device::cpu, Device::opencl), deviceName);

struct InfraredCase {
    int type;
    float gamma; // @irgamma
    double tolerance;
};

class InfraredStage : public Stages {};

// 8-bit infrared widened to the kernel's range, w = round(v * 13500 / 255), then raised to
// 1 / @irgamma: 8-bit outputs scale 13500 to 255, long outputs the full 16 bits (65535)
// unless no gamma applies, floats 13500 to 1.0. With @irgamma 1 an 8-bit output is the
// camera's image, pixel for pixel and in the camera's own memory.
TEST_P(InfraredStage, WidensThenAppliesTheGamma)
{
    const InfraredCase cases[] = {
        {CV_8UC1, 1.0f, 0}, {CV_32SC1, 1.0f, 0}, {CV_32FC1, 1.0f, 1e-6},
        {CV_8UC1, 2.0f, 1}, {CV_32SC1, 2.0f, 1}, {CV_64FC1, 0.5f, 1e-6},
    };
    cv::Mat ir(2, 256, CV_8UC1);
    for (int x = 0; x < ir.cols; ++x) {
        ir.at<std::uint8_t>(0, x) = static_cast<std::uint8_t>(x);
        ir.at<std::uint8_t>(1, x) = static_cast<std::uint8_t>(255 - x);
    }
    for (const InfraredCase& c : cases) {
        SCOPED_TRACE(fmt::format("type {} gamma {}", c.type, c.gamma));
        outputs(false, Colormap::off, true, 0);
        owner.outputTypes[2] = c.type;
        owner.settings.pipeline.irGamma = c.gamma;
        owner.settings.pipeline.irGammaInverse = c.gamma == 1.0f ? 0.0f : 1.0f / c.gamma;
        const auto frame = kx::test::infraredFrame(ir, keyOf(4));
        const OutputSet set = run(setOf({frame}));
        ASSERT_EQ(set.flags, kx::media::FrameType::ir);
        EXPECT_EQ(set.ir.format, fourcc::grey);
        EXPECT_EQ(set.ir.sequence.count(), keyOf(4));
        const cv::Mat out = pixels(set.ir);
        ASSERT_EQ(out.type(), c.type);
        const double exponent = 1.0 / c.gamma;
        for (int y = 0; y < ir.rows; ++y)
            for (int x = 0; x < ir.cols; ++x) {
                const int v = ir.at<std::uint8_t>(y, x);
                const double w = std::round(v * 13500.0 / 255.0);
                double expected = 0;
                switch (CV_MAT_DEPTH(c.type)) {
                case CV_8U: expected = c.gamma == 1.0f ? v : std::round(std::pow(w / 13500, exponent) * 255); break;
                case CV_32S: expected = c.gamma == 1.0f ? w : std::round(std::pow(w / 65535, exponent) * 65535); break;
                default: expected = std::pow(w / 13500, exponent); break;
                }
                ASSERT_NEAR(valueAt(out, y, x), expected, std::max(c.tolerance, std::abs(expected) * 1e-6))
                    << "value " << v;
            }
        if (c.type == CV_8UC1 && c.gamma == 1.0f && GetParam() == Device::cpu) {
            EXPECT_EQ(set.ir.image.getMat(cv::ACCESS_READ).data, frame->getData().data());
        }
        pipeline.reset();
    }
    // Every worker that ran a kernel had the object's device bound, or none.
    const auto& p = owner.imageProcessor;
    EXPECT_EQ(GetParam() == Device::opencl ? p.processorCalls.load() : p.openclCalls.load(), 0);
    EXPECT_EQ(p.openclCalls.load() + p.processorCalls.load(), 5);
}

// An 8-bit camera image takes its 256 levels through the widening and the kernel and is then
// looked up: the same values, bit for bit, as the kernel on the whole widened image.
TEST_P(InfraredStage, EightBitImagesHaveTheKernelsValuesOnTheWidenedImage)
{
    cv::Mat camera(400, 640, CV_8UC1);
    cv::randu(camera, 0, 256);
    cv::UMatmeta frame;
    camera.copyTo(frame.image);
    frame.sequence = kx::media::SequenceNumber(keyOf(5));
    kx::media::ocl_img_processor& kernel = owner.imageProcessor.processor;
    for (const int depth : {CV_8U, CV_32S, CV_32F, CV_64F}) {
        for (const float gammaInverse : {0.45f, 2.0f, 0.f}) {
            SCOPED_TRACE(fmt::format("depth {} exponent {}", depth, gammaInverse));
            const cv::UMatmeta out = kx::Sensor::infraredImage(frame, depth, gammaInverse, kernel);
            EXPECT_EQ(out.sequence.count(), keyOf(5));
            cv::UMat expected(camera.size(), depth);
            if (gammaInverse == 0.f && depth == CV_8U)
                frame.image.copyTo(expected);
            else
                kernel.image_gamma<unsigned short, kx::Sensor::infraredFullScale, 65535>(
                    kx::Sensor::widenInfrared(frame), expected, gammaInverse);
            const cv::Mat a = pixels(out);
            const cv::Mat b = expected.getMat(cv::ACCESS_READ);
            ASSERT_EQ(a.type(), b.type());
            EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, InfraredStage, testing::Values(Device::cpu, Device::opencl), deviceName);

struct CloudCase {
    int type;
    bool flip;
};

class PointcloudStage : public Stages {
protected:
    static constexpr int width = 16;
    static constexpr int height = 4;

    static cv::Mat rays()
    {
        cv::Mat table(height, width, CV_32FC3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                table.at<cv::Vec3f>(y, x) = {(x - 8) * 0.01f, (y - 2) * 0.02f, 1.0f};
        return table;
    }
};

// Each point is depth times the pixel's ray plus the origin, mirrored left to right with
// @flipx; a fourth channel is 1.
TEST_P(PointcloudStage, DepthTimesRayPlusOrigin)
{
    const CloudCase cases[] = {{CV_32FC3, false}, {CV_32FC4, true}};
    const cv::Mat depth = depthRamp({width, height});
    const cv::Mat table = rays();
    const cv::Vec3f origin{10.0f, -20.0f, 30.0f};
    owner.oak.cache.write([&](kx::Sensor::CachedTables::Tables& t) {
        t.pointCloudLut = table.getUMat(cv::ACCESS_READ).clone();
        t.pointCloudTranslation = {origin[0], origin[1], origin[2]};
    });
    for (const CloudCase& c : cases) {
        SCOPED_TRACE(fmt::format("type {} flip {}", c.type, c.flip));
        outputs(false, Colormap::off, false, c.type == CV_32FC3 ? 1 : 2);
        owner.outputTypes[4] = c.type;
        owner.settings.driver.flipX = c.flip;
        const OutputSet set = run(setOf({kx::test::depthFrame(depth, keyOf(5))}));
        ASSERT_EQ(set.flags, kx::media::FrameType::pointcloud);
        EXPECT_EQ(set.pointcloud.format, c.type == CV_32FC3 ? fourcc::rw3f : fourcc::rw4f);
        EXPECT_EQ(set.pointcloud.frameType, kx::media::FrameType::pointcloud);
        EXPECT_EQ(set.pointcloud.sequence.count(), keyOf(5));
        EXPECT_EQ(set.pointcloud.time.count(), keyOf(5) / 1000);
        const cv::Mat out = pixels(set.pointcloud);
        ASSERT_EQ(out.type(), c.type);
        for (int y = 0; y < height; ++y)
            for (int k = 0; k < width; ++k) {
                const int j = c.flip ? width - 1 - k : k;
                const double d = depth.at<std::uint16_t>(y, j);
                const cv::Vec3f ray = table.at<cv::Vec3f>(y, j);
                for (int axis = 0; axis < 3; ++axis) {
                    const double expected = d * ray[axis] + origin[axis];
                    ASSERT_NEAR(valueAt(out, y, k, axis), expected, 1e-5 * std::max(1.0, std::abs(expected)))
                        << k << "," << y << " axis " << axis;
                }
                if (out.channels() == 4) {
                    ASSERT_EQ(valueAt(out, y, k, 3), 1.0);
                }
            }
        pipeline.reset();
    }
}

// Before the camera publishes a ray table every point is zero, the fourth channel too.
TEST_P(PointcloudStage, WithoutARayTableEveryPointIsZero)
{
    outputs(false, Colormap::off, false, 2);
    owner.outputTypes[4] = CV_32FC4;
    const OutputSet set = run(setOf({kx::test::depthFrame(depthRamp({width, height}), keyOf(6))}));
    ASSERT_EQ(set.flags, kx::media::FrameType::pointcloud);
    EXPECT_EQ(set.pointcloud.format, fourcc::rw4f);
    EXPECT_EQ(cv::countNonZero(pixels(set.pointcloud).reshape(1) != 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, PointcloudStage, testing::Values(Device::cpu, Device::opencl), deviceName);

// Undistortion maps that send each pixel to the mirrored column (fixed point, as the object
// builds them).
std::pair<cv::UMat, cv::UMat> mirrorMaps(cv::Size size)
{
    cv::Mat x(size, CV_32FC1), y(size, CV_32FC1);
    for (int row = 0; row < size.height; ++row)
        for (int col = 0; col < size.width; ++col) {
            x.at<float>(row, col) = static_cast<float>(size.width - 1 - col);
            y.at<float>(row, col) = static_cast<float>(row);
        }
    cv::Mat map1, map2;
    cv::convertMaps(x, y, map1, map2, CV_16SC2);
    return {map1.getUMat(cv::ACCESS_READ).clone(), map2.getUMat(cv::ACCESS_READ).clone()};
}

struct MirrorCase {
    bool undistort;
    bool flipX;
    bool maps;
    bool mirrored;
};

void PrintTo(const MirrorCase& c, std::ostream* out)
{
    *out << "undistort " << c.undistort << " flipx " << c.flipX << " maps " << c.maps;
}

class MirrorStage : public Stages {};

// Without @undistort @flipx mirrors; with it the maps do the mirroring, or, where the camera
// has no maps, @flipx does as without @undistort. Never twice.
TEST_P(MirrorStage, DepthIsMirroredOnce)
{
    const MirrorCase cases[] = {
        {false, false, false, false}, {false, true, false, true}, {false, true, true, true},
        {true, true, false, true},    {true, false, false, false}, {true, false, true, true},
        {true, true, true, true},
    };
    const cv::Mat depth = depthRamp({16, 4});
    const auto [map1, map2] = mirrorMaps(depth.size());
    for (const MirrorCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        outputs(true, Colormap::off, false, 0);
        owner.mmToUnits = 1.0f;
        owner.settings.driver.undistort = c.undistort ? 1 : 0;
        owner.settings.driver.flipX = c.flipX;
        owner.oak.cache.write([&](kx::Sensor::CachedTables::Tables& t) {
            t.undistortMaps[0] = c.maps ? map1 : cv::UMat();
            t.undistortMaps[1] = c.maps ? map2 : cv::UMat();
        });
        const OutputSet set = run(setOf({kx::test::depthFrame(depth, keyOf(7))}));
        cv::Mat expected;
        if (c.mirrored)
            cv::flip(depth, expected, 1);
        else
            expected = depth;
        expected.convertTo(expected, CV_32S);
        EXPECT_EQ(cv::norm(pixels(set.depth), expected, cv::NORM_INF), 0);
        pipeline.reset();
    }
}

// UYVY colour never goes through the maps; with @flipx it is mirrored with its two luma
// samples of each pair exchanged, so every pixel keeps its own luma.
TEST_P(MirrorStage, UyvyColourIsMirroredNotRemapped)
{
    const cv::Size size{16, 4};
    cv::Mat nv12 = nv12Colour(size);
    for (int x = 0; x < size.width; ++x)
        nv12.rowRange(0, size.height).col(x).setTo(16 + 12 * x);
    const auto [map1, map2] = mirrorMaps(size);
    owner.oak.cache.write([&](kx::Sensor::CachedTables::Tables& t) {
        t.undistortMaps[2] = map1;
        t.undistortMaps[3] = map2;
    });
    outputs(false, Colormap::uyvy, false, 0);
    owner.outputTypes[1] = CV_8UC2;
    owner.settings.driver.undistort = 1;
    owner.settings.driver.flipX = true;
    const OutputSet set = run(setOf({kx::test::nv12Frame(nv12, keyOf(8))}));
    const cv::Mat out = pixels(set.color);
    ASSERT_EQ(out.type(), CV_8UC2);
    for (int x = 0; x < size.width; ++x) {
        EXPECT_EQ(out.at<cv::Vec2b>(1, x)[1], 16 + 12 * (size.width - 1 - x)) << x;
        EXPECT_NEAR(out.at<cv::Vec2b>(1, x)[0], x % 2 == 0 ? 100 : 180, 1) << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, MirrorStage, testing::Values(Device::cpu, Device::opencl), deviceName);

} // namespace
