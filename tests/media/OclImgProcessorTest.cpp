// The image processor's two kernels on OpenCL and as CPU rows, its program cache and the
// embedded kernel sources. CTest runs these cases twice: with PoCL chosen as the OpenCL
// device, and with no OpenCL platform at all, where the OpenCL cases skip and the CPU rows
// must stand alone. Each comparison runs one call with OpenCL off and one with it on for
// the thread, as the pipeline's workers see it.
#include "media/OclImgProcessor.h"
#include "media/OclSources.h"

#include "support/ErrorText.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>

#include <cmath>
#include <latch>
#include <limits>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using kx::media::ocl_img_processor;
using kx::test::expectError;

constexpr auto noOpencl = "no OpenCL device in this environment";

enum class Path { cpu, opencl };

void PrintTo(Path path, std::ostream* out)
{
    *out << (path == Path::cpu ? "Cpu" : "Opencl");
}

std::string pathName(const ::testing::TestParamInfo<Path>& info)
{
    return ::testing::PrintToString(info.param);
}

// Switches OpenCL for this thread; false when OpenCL was asked for and there is none.
bool use(Path path)
{
    cv::ocl::setUseOpenCL(path == Path::opencl);
    return cv::ocl::useOpenCL() == (path == Path::opencl);
}

cv::UMatmeta frame(const cv::Mat& pixels)
{
    cv::UMatmeta made;
    pixels.copyTo(made.image);
    return made;
}

cv::Mat gamma(ocl_img_processor& processor, const cv::Mat& input, int depth, float exponent)
{
    cv::UMat out(input.size(), CV_MAKETYPE(depth, 1));
    processor.image_gamma<unsigned short, 13500, 65535>(frame(input), out, exponent);
    return out.getMat(cv::ACCESS_READ).clone();
}

cv::Mat pointCloud(ocl_img_processor& processor, const cv::Mat& depth, const cv::Mat& rays, int channels, bool flip,
                   const Eigen::Vector3f& origin)
{
    cv::UMat table;
    rays.copyTo(table);
    cv::UMat out(depth.size(), CV_MAKETYPE(CV_32F, channels));
    processor.lut_pointcloud<unsigned short>(frame(depth), table, out, origin, flip);
    return out.getMat(cv::ACCESS_READ).clone();
}

// Whether the processor holds a program of this name: a miss tries to compile a text that
// is not OpenCL, fails, and caches nothing.
bool cached(ocl_img_processor& processor, const std::string& name)
{
    try {
        processor.program(name, "not OpenCL", "");
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

// The images the refused calls were given are filled with 7 and must still be.
bool untouched(const cv::UMat& image)
{
    const cv::Mat pixels = image.getMat(cv::ACCESS_READ);
    return cv::countNonZero(pixels.reshape(1) != 7) == 0;
}

// Element by element; equal values (infinities included) always pass, others within
// tolerance, scaled by the magnitude when relative: that of the expected value, or of the
// terms that made it when given (a sum that cancels keeps its terms' rounding).
void expectClose(const cv::Mat& expected, const cv::Mat& actual, double tolerance, bool relative,
                 const cv::Mat& magnitude = {})
{
    ASSERT_EQ(expected.size(), actual.size());
    ASSERT_EQ(expected.type(), actual.type());
    cv::Mat a;
    cv::Mat b;
    cv::Mat m;
    expected.reshape(1).convertTo(a, CV_64F);
    actual.reshape(1).convertTo(b, CV_64F);
    (magnitude.empty() ? expected : magnitude).reshape(1).convertTo(m, CV_64F);
    int reported = 0;
    for (int y = 0; y < a.rows; ++y) {
        for (int x = 0; x < a.cols; ++x) {
            const double e = a.at<double>(y, x);
            const double v = b.at<double>(y, x);
            const double allowed = relative ? tolerance * std::max(1.0, std::abs(m.at<double>(y, x))) : tolerance;
            if (e != v && !(std::abs(e - v) <= allowed) && reported++ < 5)
                ADD_FAILURE() << "at row " << y << " element " << x << ": expected " << e << ", got " << v;
        }
    }
}

struct Cloud {
    cv::Mat points;
    cv::Mat magnitudes; // |depth * ray| + |origin| per element
};

// The point cloud summed here, point by point.
Cloud referenceCloud(const cv::Mat& depth, const cv::Mat& rays, int channels, bool flip, const Eigen::Vector3f& origin)
{
    const int type = CV_MAKETYPE(CV_32F, channels);
    Cloud cloud{cv::Mat(depth.size(), type), cv::Mat(depth.size(), type)};
    for (int y = 0; y < depth.rows; ++y) {
        for (int x = 0; x < depth.cols; ++x) {
            const int column = flip ? depth.cols - 1 - x : x;
            const float z = depth.at<unsigned short>(y, x);
            const cv::Vec3f ray = rays.at<cv::Vec3f>(y, x);
            float* point = cloud.points.ptr<float>(y, column);
            float* magnitude = cloud.magnitudes.ptr<float>(y, column);
            for (int axis = 0; axis < 3; ++axis) {
                point[axis] = z * ray[axis] + origin[axis];
                magnitude[axis] = std::abs(z * ray[axis]) + std::abs(origin[axis]);
            }
            if (channels == 4)
                point[3] = magnitude[3] = 1.f;
        }
    }
    return cloud;
}

// Every 16-bit value range in steps, with the ones the scaling treats specially.
cv::Mat infraredRamp(cv::Size size)
{
    cv::Mat ramp(size, CV_16UC1);
    const int count = size.area();
    for (int i = 0; i < count; ++i)
        ramp.at<unsigned short>(i / size.width, i % size.width) = static_cast<unsigned short>(i * 65535 / (count - 1));
    const unsigned short special[] = {0, 1, 6750, 13499, 13500, 13501, 27000, 65535};
    for (int i = 0; i < 8; ++i)
        ramp.at<unsigned short>(0, i) = special[i];
    return ramp;
}

class OclImgProcessor : public ::testing::Test {
protected:
    void TearDown() override { cv::ocl::setUseOpenCL(true); }
};

class OclImgProcessorPaths : public OclImgProcessor, public ::testing::WithParamInterface<Path> {};

INSTANTIATE_TEST_SUITE_P(, OclImgProcessorPaths, ::testing::Values(Path::cpu, Path::opencl), pathName);

TEST_F(OclImgProcessor, GammaOnOpenclAgreesWithTheCpuRows)
{
    if (!use(Path::opencl))
        GTEST_SKIP() << noOpencl;
    ocl_img_processor processor{true};
    ASSERT_TRUE(processor.doubleSupported()) << "PoCL runs double precision";
    const cv::Mat input = infraredRamp({64, 24});

    // Integer outputs within one level (the kernel rounds halves to even, the rows away
    // from zero); floats within the kernel's powr error, which runs in single precision for
    // double outputs too.
    struct Output {
        int depth;
        double tolerance;
        bool relative;
        const char* program; // the kernel's program, cached by the call on OpenCL
    };
    const Output outputs[] = {
        {CV_8U, 1, false, "image_gamma_ushortuchar13500"},
        {CV_32S, 1, false, "image_gamma_ushortint13500"},
        {CV_32F, 1e-5, true, "image_gamma_ushortfloat13500"},
        {CV_64F, 1e-5, true, "image_gamma_ushortdouble13500"},
    };
    for (const auto& output : outputs) {
        EXPECT_FALSE(cached(processor, output.program));
        for (const float exponent : {0.45f, 1.f, 2.2f, -0.5f}) {
            SCOPED_TRACE(::testing::Message() << cv::typeToString(output.depth) << " exponent " << exponent);
            ASSERT_TRUE(use(Path::cpu));
            const cv::Mat rows = gamma(processor, input, output.depth, exponent);
            ASSERT_TRUE(use(Path::opencl));
            const cv::Mat kernel = gamma(processor, input, output.depth, exponent);
            expectClose(rows, kernel, output.tolerance, output.relative);
        }
        EXPECT_TRUE(cached(processor, output.program));
    }
}

TEST_P(OclImgProcessorPaths, GammaValues)
{
    if (!use(GetParam()))
        GTEST_SKIP() << noOpencl;
    ocl_img_processor processor{true};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int depth;
        float exponent;
        unsigned short input;
        double expected;
    };
    const Case cases[] = {
        // Exponent 0 is a plain conversion: 255/13500, 1 or 1/13500, saturated.
        {CV_8U, 0.f, 13500, 255},
        {CV_8U, 0.f, 100, 2},
        {CV_8U, 0.f, 65535, 255},
        {CV_32S, 0.f, 1234, 1234},
        {CV_32S, 0.f, 65535, 65535},
        {CV_32F, 0.f, 27000, 2.0},
        {CV_64F, 0.f, 1350, 0.1},
        // Exponent 1: 13500 is full scale for all but 32-bit integers, which use 65535.
        {CV_8U, 1.f, 0, 0},
        {CV_8U, 1.f, 13500, 255},
        {CV_8U, 1.f, 65535, 255},
        {CV_32S, 1.f, 65535, 65535},
        {CV_32S, 1.f, 13500, 13500},
        {CV_32F, 1.f, 27000, 2.0},
        {CV_64F, 1.f, 27000, 2.0},
        {CV_8U, 2.f, 6750, 64},
        {CV_32F, 0.5f, 3375, 0.5},
        // 0 to a negative power is infinite: integers clamp to their top, floats keep it.
        {CV_8U, -1.f, 0, 255},
        {CV_32S, -1.f, 0, 65535},
        {CV_32F, -1.f, 0, std::numeric_limits<double>::infinity()},
        // A NaN exponent gives NaN levels, which integers take as 0.
        {CV_8U, nan, 100, 0},
        {CV_32S, nan, 27000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << cv::typeToString(c.depth) << " exponent " << c.exponent << " input "
                                          << c.input);
        // Eight pixels: one group on the kernel's path.
        const cv::Mat out = gamma(processor, cv::Mat(1, 8, CV_16UC1, cv::Scalar(c.input)), c.depth, c.exponent);
        expectClose(cv::Mat(1, 8, out.type(), cv::Scalar(c.expected)), out, 1e-6, true);
    }
}

// Depth 0 everywhere in column 5 and a random scene elsewhere.
TEST_P(OclImgProcessorPaths, PointCloudIsDepthTimesRayPlusOrigin)
{
    if (!use(GetParam()))
        GTEST_SKIP() << noOpencl;
    ocl_img_processor processor{true};
    const cv::Size size{21, 6};
    cv::Mat depth(size, CV_16UC1);
    cv::randu(depth, 0, 65536);
    depth.col(5).setTo(0);
    cv::Mat rays(size, CV_32FC3);
    cv::randu(rays, -1.f, 1.f);
    const Eigen::Vector3f origin{10.f, -20.f, 30.5f};

    for (const int channels : {3, 4}) {
        for (const bool flip : {false, true}) {
            SCOPED_TRACE(::testing::Message() << channels << " channels" << (flip ? ", flipped" : ""));
            const cv::Mat cloud = pointCloud(processor, depth, rays, channels, flip, origin);
            const Cloud expected = referenceCloud(depth, rays, channels, flip, origin);
            expectClose(expected.points, cloud, 1e-6, true, expected.magnitudes);
            // Exactly the origin where the depth is 0.
            const float* atOrigin = cloud.ptr<float>(3, flip ? size.width - 1 - 5 : 5);
            EXPECT_EQ(Eigen::Vector3f(atOrigin[0], atOrigin[1], atOrigin[2]), origin);
        }
    }
}

// The CPU rows work out several points at once, large images on several threads: each
// point is still exactly the single-precision product and sum, made one after the other.
TEST_F(OclImgProcessor, CpuRowsAreThePointByPointSumsExactly)
{
    ASSERT_TRUE(use(Path::cpu));
    ocl_img_processor processor{false};
    const Eigen::Vector3f origin{-1.5f, 2.25f, 100.f};
    for (const cv::Size size : {cv::Size(1280, 800), cv::Size(23, 5), cv::Size(3, 2)}) {
        cv::Mat depth(size, CV_16UC1);
        cv::randu(depth, 0, 65536);
        cv::Mat rays(size, CV_32FC3);
        cv::randu(rays, -2.f, 2.f);
        for (const int channels : {3, 4}) {
            for (const bool flip : {false, true}) {
                SCOPED_TRACE(::testing::Message() << size << ", " << channels << " channels" << (flip ? ", flipped" : ""));
                const cv::Mat rows = pointCloud(processor, depth, rays, channels, flip, origin);
                const cv::Mat expected = referenceCloud(depth, rays, channels, flip, origin).points;
                ASSERT_EQ(cv::norm(rows, expected, cv::NORM_INF), 0);
            }
        }
    }
}

TEST_F(OclImgProcessor, PointCloudOnOpenclAgreesWithTheCpuRows)
{
    if (!use(Path::opencl))
        GTEST_SKIP() << noOpencl;
    ocl_img_processor processor{true};
    const cv::Size size{1280 / 4, 800 / 4};
    cv::Mat depth(size, CV_16UC1);
    cv::randu(depth, 0, 65536);
    cv::Mat rays(size, CV_32FC3);
    cv::randu(rays, -2.f, 2.f);
    const Eigen::Vector3f origin{-1.5f, 2.25f, 100.f};

    for (const int channels : {3, 4}) {
        for (const bool flip : {false, true}) {
            SCOPED_TRACE(::testing::Message() << channels << " channels" << (flip ? ", flipped" : ""));
            ASSERT_TRUE(use(Path::cpu));
            const cv::Mat rows = pointCloud(processor, depth, rays, channels, flip, origin);
            ASSERT_TRUE(use(Path::opencl));
            const cv::Mat kernel = pointCloud(processor, depth, rays, channels, flip, origin);
            // The kernel fuses the multiply and add: within a unit or two of the last place
            // of the larger term.
            expectClose(rows, kernel, 1e-6, true, referenceCloud(depth, rays, channels, flip, origin).magnitudes);
            const auto program = fmt::format("depthmap_pointcloud_ushort{}{}", channels, flip ? "_flip" : "");
            EXPECT_TRUE(cached(processor, program));
        }
    }
}

// Rows that do not split into aligned groups of eight pixels take the CPU rows on an
// OpenCL thread too, with their exact values.
TEST_F(OclImgProcessor, InfraredRowsOutsideGroupsOfEightUseTheCpuRows)
{
    if (!use(Path::opencl))
        GTEST_SKIP() << noOpencl;
    ocl_img_processor processor{true};
    const cv::Mat wide = infraredRamp({28, 3});
    cv::UMat source;
    wide.copyTo(source);
    const cv::Rect views[] = {{0, 0, 13, 3}, {4, 0, 24, 3}, {0, 0, 1, 3}};
    for (const auto& region : views) {
        for (const int depth : {CV_8U, CV_32F}) {
            SCOPED_TRACE(::testing::Message() << region << " " << cv::typeToString(depth));
            cv::UMatmeta view;
            view.image = source(region);
            cv::UMat out(region.size(), depth);
            ASSERT_TRUE(use(Path::opencl));
            processor.image_gamma<unsigned short, 13500, 65535>(view, out, 0.45f);
            ASSERT_TRUE(use(Path::cpu));
            const cv::Mat rows = gamma(processor, wide(region).clone(), depth, 0.45f);
            expectClose(rows, out.getMat(cv::ACCESS_READ), 0, false);
        }
    }
    EXPECT_FALSE(cached(processor, "image_gamma_ushortuchar13500"));
    EXPECT_FALSE(cached(processor, "image_gamma_ushortfloat13500"));
}

// Double precision needs both a processor made with double support and OpenCL on for the
// calling thread; otherwise the rows compute in double, exactly as here.
TEST_F(OclImgProcessor, DoubleOutputsNeedDoubleSupportAndOpenclOnTheThread)
{
    if (!use(Path::opencl))
        GTEST_SKIP() << noOpencl;
    const cv::Mat input = infraredRamp({16, 4});
    const float exponent = 0.45f;
    cv::Mat expected(input.size(), CV_64FC1);
    for (int y = 0; y < input.rows; ++y)
        for (int x = 0; x < input.cols; ++x)
            expected.at<double>(y, x) = std::pow(input.at<unsigned short>(y, x) * (1.0 / 13500), double{exponent});

    struct Case {
        const char* name;
        bool processorWithOpencl;
        Path thread;
    };
    const Case cases[] = {
        {"processor without double support on an OpenCL thread", false, Path::opencl},
        {"processor with double support on a thread with OpenCL off", true, Path::cpu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(use(Path::opencl));
        ocl_img_processor processor{c.processorWithOpencl};
        EXPECT_EQ(processor.doubleSupported(), c.processorWithOpencl);
        ASSERT_TRUE(use(c.thread));
        expectClose(expected, gamma(processor, input, CV_64F, exponent), 0, false);
        EXPECT_FALSE(cached(processor, "image_gamma_ushortdouble13500"));
    }
}

TEST_P(OclImgProcessorPaths, MismatchedImagesAreRefusedAndLeftAlone)
{
    if (!use(GetParam()))
        GTEST_SKIP() << noOpencl;
    ocl_img_processor processor{true};
    const cv::Size size{16, 4};
    const cv::Size other{8, 4};

    struct GammaCase {
        int sourceType;
        cv::Size target;
        int targetType;
        const char* text;
    };
    const GammaCase gammaCases[] = {
        {CV_16UC1, other, CV_8UC1, "image_gamma destination is 8x4, the source 16x4"},
        {CV_16UC1, {16, 5}, CV_32FC1, "image_gamma destination is 16x5, the source 16x4"},
        {CV_8UC1, size, CV_8UC1, "image_gamma source must be CV_16UC1, not CV_8UC1"},
        {CV_16UC1, size, CV_8UC3, "image_gamma destination must be one channel of 8U, 32S, 32F or 64F, not CV_8UC3"},
        {CV_16UC1, size, CV_16UC1,
         "image_gamma destination must be one channel of 8U, 32S, 32F or 64F, not CV_16UC1"},
    };
    for (const auto& c : gammaCases) {
        SCOPED_TRACE(c.text);
        cv::UMatmeta source{size, c.sourceType, cv::Scalar::all(1000)};
        cv::UMat target(c.target, c.targetType, cv::Scalar::all(7));
        expectError<std::invalid_argument>(
            [&] { processor.image_gamma<unsigned short, 13500, 65535>(source, target, 0.5f); }, c.text);
        EXPECT_TRUE(untouched(target));
    }

    struct CloudCase {
        cv::Size rays;
        int raysType;
        cv::Size target;
        int targetType;
        const char* text;
    };
    const CloudCase cloudCases[] = {
        {other, CV_32FC3, size, CV_32FC4, "lut_pointcloud ray table is 8x4, the depth 16x4"},
        {size, CV_32FC3, other, CV_32FC3, "lut_pointcloud destination is 8x4, the depth 16x4"},
        {size, CV_32FC4, size, CV_32FC4, "lut_pointcloud ray table must be CV_32FC3, not CV_32FC4"},
        {size, CV_32FC3, size, CV_32FC2, "lut_pointcloud destination must be CV_32FC3 or CV_32FC4, not CV_32FC2"},
    };
    const cv::UMatmeta depth{size, CV_16UC1, cv::Scalar::all(1000)};
    for (const auto& c : cloudCases) {
        SCOPED_TRACE(c.text);
        const cv::UMat rays(c.rays, c.raysType, cv::Scalar::all(1));
        cv::UMat target(c.target, c.targetType, cv::Scalar::all(7));
        expectError<std::invalid_argument>(
            [&] { processor.lut_pointcloud<unsigned short>(depth, rays, target, {1.f, 2.f, 3.f}, false); },
            c.text);
        EXPECT_TRUE(untouched(target));
    }
}

TEST_F(OclImgProcessor, ProcessorWithoutOpenclHasNoDoubleSupport)
{
    for (const Path thread : {Path::cpu, Path::opencl}) {
        if (!use(thread))
            continue;
        EXPECT_FALSE(ocl_img_processor{false}.doubleSupported());
        EXPECT_EQ(ocl_img_processor{true}.doubleSupported(),
                  thread == Path::opencl && cv::ocl::Device::getDefault().doubleFPConfig() > 0);
    }
}

constexpr auto validSource = "__kernel void fill(__global int* out) { out[get_global_id(0)] = 7; }";

TEST_F(OclImgProcessor, ProgramsAreCompiledOncePerName)
{
    if (!use(Path::opencl))
        GTEST_SKIP() << noOpencl;
    ocl_img_processor processor{true};
    const cv::ocl::Program first = processor.program("cached", validSource, "");
    ASSERT_NE(first.ptr(), nullptr);
    // A second compile of this text would fail: the name alone finds the program.
    const cv::ocl::Program again = processor.program("cached", "not OpenCL", "-D IGNORED");
    EXPECT_EQ(again.ptr(), first.ptr());
    EXPECT_FALSE(ocl_img_processor::kernel("fill", again).empty());
}

TEST_F(OclImgProcessor, BuildFailuresAndMissingKernelsAreNamed)
{
    if (!use(Path::opencl))
        GTEST_SKIP() << noOpencl;
    ocl_img_processor processor{true};
    expectError<std::invalid_argument>([&] { processor.program("broken", "not OpenCL", ""); },
                                       "failed compile OpenCL program: broken");
    // The options are part of the build, and nothing is cached under a failed name.
    const std::string needsWidth = std::string("#ifndef WIDTH\n#error WIDTH is required\n#endif\n") + validSource;
    expectError<std::invalid_argument>([&] { processor.program("needs width", needsWidth, ""); },
                                       "failed compile OpenCL program: needs width");
    const cv::ocl::Program program = processor.program("needs width", needsWidth, "-D WIDTH=8");
    expectError<std::invalid_argument>([&] { ocl_img_processor::kernel("absent", program); },
                                       "failed to create OpenCL kernel: absent");
}

// Threads that miss one name together may each compile it; all of them get the program
// that was cached first.
TEST_F(OclImgProcessor, ThreadsMissingTogetherShareTheFirstCachedProgram)
{
    if (!use(Path::opencl))
        GTEST_SKIP() << noOpencl;
    ocl_img_processor processor{true};
    constexpr int threads = 4;
    std::vector<const void*> handles(threads);
    std::latch start{threads};
    {
        std::vector<std::jthread> workers;
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back([&, i] {
                start.arrive_and_wait();
                handles[i] = processor.program("together", validSource, "").ptr();
            });
        }
    }
    ASSERT_NE(handles[0], nullptr);
    for (const void* handle : handles)
        EXPECT_EQ(handle, handles[0]);
    EXPECT_EQ(processor.program("together", "not OpenCL", "").ptr(), handles[0]);
}

TEST_F(OclImgProcessor, MoveAssignmentHandsOverTheCache)
{
    if (!use(Path::opencl))
        GTEST_SKIP() << noOpencl;
    ocl_img_processor source{true};
    const void* compiled = source.program("handed over", validSource, "").ptr();
    ocl_img_processor target{false};

    target = std::move(source);
    EXPECT_TRUE(target.doubleSupported());
    EXPECT_EQ(target.program("handed over", "not OpenCL", "").ptr(), compiled);
    expectError<std::invalid_argument>([&] { source.program("handed over", "not OpenCL", ""); },
                                       "failed compile OpenCL program: handed over");

    auto& same = target;
    target = std::move(same);
    EXPECT_EQ(target.program("handed over", "not OpenCL", "").ptr(), compiled);
}

TEST(OclSources, KernelSourcesAreEmbeddedUnderOpencl)
{
    const auto& files = kx::media::moduleResources();
    const auto* folder = files.find("opencl");
    ASSERT_NE(folder, nullptr);
    EXPECT_FALSE(folder->isFile());
    for (const char* path : {"opencl/image_gamma.cl", "opencl/lut_pointcloud.cl", "opencl/simulate_ir.cl"}) {
        const auto* file = files.find(path);
        ASSERT_NE(file, nullptr) << path;
        EXPECT_TRUE(file->isFile()) << path;
        EXPECT_NE(file->bytes.find("__kernel void"), std::string_view::npos) << path;
    }
    EXPECT_EQ(kx::media::ocl_source_image_gamma, files.find("opencl/image_gamma.cl")->bytes);
    EXPECT_EQ(kx::media::ocl_source_lut_pointcloud, files.find("/opencl//lut_pointcloud.cl")->bytes);

    for (const char* path : {"opencl/absent.cl", "opencl", ""}) {
        try {
            kx::media::embeddedFile(path);
            ADD_FAILURE() << "no error for '" << path << "'";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory) << path;
            EXPECT_EQ(std::string(e.what()).rfind(path, 0), 0u) << e.what();
        }
    }
}

// Stored for simulations and compiled by no operation: checked here so that it stays valid.
TEST_F(OclImgProcessor, SimulatedInfraredKernelFallsOffWithDepth)
{
    if (!use(Path::opencl))
        GTEST_SKIP() << noOpencl;
    ocl_img_processor processor{true};
    cv::ocl::Kernel kernel = ocl_img_processor::kernel(
        "simulate_ir", processor.program("simulate_ir", kx::media::embeddedFile("opencl/simulate_ir.cl"), ""));

    // Red only (grey 0.299) at depth 2, red at depth 0, white at depth 10, black at depth 1.
    const cv::Mat bgra = (cv::Mat_<cv::Vec4b>(1, 4) << cv::Vec4b(0, 0, 255, 255), cv::Vec4b(0, 0, 255, 255),
                          cv::Vec4b(255, 255, 255, 255), cv::Vec4b(0, 0, 0, 255));
    const cv::Mat depth = (cv::Mat_<unsigned short>(1, 4) << 2, 0, 10, 1);
    const cv::UMat colourIn = bgra.getUMat(cv::ACCESS_READ);
    const cv::UMat depthIn = depth.getUMat(cv::ACCESS_READ);
    cv::UMat ir(1, 4, CV_16UC1, cv::Scalar(1));
    kernel.args(cv::ocl::KernelArg::PtrReadOnly(colourIn), cv::ocl::KernelArg::PtrReadOnly(depthIn),
                cv::ocl::KernelArg::PtrWriteOnly(ir), 4, 1, 1000.f, 2.f);
    size_t global[2] = {4, 1};
    ASSERT_TRUE(kernel.run(2, global, nullptr, true));
    // 299 / 4 = 74.75 truncated; depth 0 saturates; 1000 / 100 = 10 (less a rounding of the
    // weights' sum, truncated to 9); black stays 0.
    const cv::Mat out = ir.getMat(cv::ACCESS_READ);
    EXPECT_EQ(out.at<unsigned short>(0, 0), 74);
    EXPECT_EQ(out.at<unsigned short>(0, 1), 65535);
    EXPECT_NEAR(out.at<unsigned short>(0, 2), 10, 1);
    EXPECT_EQ(out.at<unsigned short>(0, 3), 0);
}

} // namespace
