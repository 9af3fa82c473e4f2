// The point-cloud and infrared kernels at the camera's 1280x800, three ways: on the OpenCL
// device (each run waited for), as the processor's CPU rows over the image library's
// parallel loop, and as a plain single-threaded loop over the pixels. Times are wall-clock:
// the first two spread over threads. The inputs are what the pipeline hands the kernels:
// 16-bit depth and an 8-bit camera image widened to the gamma kernel's range; the point
// cloud has the three channels of the default output.
// pair/KERNEL/opencl/vs:cpu_rows times the first two in turns on one thread.
// Run with an OpenCL device chosen, e.g. OPENCV_OPENCL_DEVICE=:CPU: for PoCL; without one
// the OpenCL cases report an error and the others still run.
#include "media/OclImgProcessor.h"

#include "bench/support/PairedTiming.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>

#include <algorithm>
#include <cmath>

namespace {

using kx::media::ocl_img_processor;

const cv::Size size{1280, 800};
const Eigen::Vector3f origin{12.f, -3.5f, 40.f};
constexpr float exponent = 0.45f;

enum Way { opencl, cpuRows, plainLoop };

struct Images {
    cv::Mat depth{size, CV_16UC1};
    cv::Mat rays{size, CV_32FC3};
    cv::Mat infrared;

    Images()
    {
        cv::randu(depth, 0, 65536);
        cv::randu(rays, -1.f, 1.f);
        cv::Mat camera(size, CV_8UC1);
        cv::randu(camera, 0, 256);
        camera.convertTo(infrared, CV_16U, 13500.0 / 255.0);
    }
};

const Images& images()
{
    static const Images made;
    return made;
}

// Switches OpenCL for the benchmark's thread; false (and the run marked) when the way
// needs OpenCL and there is no device.
bool prepare(benchmark::State& state, Way way)
{
    cv::ocl::setUseOpenCL(way == opencl);
    if (way == opencl && !cv::ocl::useOpenCL()) {
        state.SkipWithError("no OpenCL device: set OPENCV_OPENCL_DEVICE=:CPU:");
        return false;
    }
    return true;
}

void finish(Way way)
{
    if (way == opencl)
        cv::ocl::finish();
}

void plainPointCloud(const cv::Mat& depth, const cv::Mat& rays, cv::Mat& out)
{
    for (int y = 0; y < depth.rows; ++y) {
        for (int x = 0; x < depth.cols; ++x) {
            const float z = depth.at<unsigned short>(y, x);
            const cv::Vec3f& ray = rays.at<cv::Vec3f>(y, x);
            out.at<cv::Vec3f>(y, x) = {z * ray[0] + origin.x(), z * ray[1] + origin.y(), z * ray[2] + origin.z()};
        }
    }
}

void plainGamma(const cv::Mat& in, cv::Mat& out)
{
    for (int y = 0; y < in.rows; ++y) {
        for (int x = 0; x < in.cols; ++x) {
            const float level = std::pow(in.at<unsigned short>(y, x) * (1.f / 13500), exponent) * 255.f;
            out.at<uchar>(y, x) = static_cast<uchar>(std::round(std::clamp(level, 0.f, 255.f)));
        }
    }
}

void PointCloud(benchmark::State& state, Way way)
{
    if (!prepare(state, way))
        return;
    cv::UMatmeta depth;
    images().depth.copyTo(depth.image);
    cv::UMat rays;
    images().rays.copyTo(rays);
    cv::UMat out(size, CV_32FC3);
    ocl_img_processor processor{way == opencl};
    cv::Mat plainOut(size, CV_32FC3);

    auto run = [&] {
        if (way == plainLoop)
            plainPointCloud(images().depth, images().rays, plainOut);
        else
            processor.lut_pointcloud<unsigned short>(depth, rays, out, origin, false);
        finish(way);
    };
    run(); // compiles the kernel's program once, outside the timing
    for (auto _ : state)
        run();
    state.SetItemsProcessed(state.iterations() * size.area());
}

void Infrared(benchmark::State& state, Way way)
{
    if (!prepare(state, way))
        return;
    cv::UMatmeta ir;
    images().infrared.copyTo(ir.image);
    cv::UMat out(size, CV_8UC1);
    ocl_img_processor processor{way == opencl};
    cv::Mat plainOut(size, CV_8UC1);

    auto run = [&] {
        if (way == plainLoop)
            plainGamma(images().infrared, plainOut);
        else
            processor.image_gamma<unsigned short, 13500, 65535>(ir, out, exponent);
        finish(way);
    };
    run();
    for (auto _ : state)
        run();
    state.SetItemsProcessed(state.iterations() * size.area());
}

enum class Kernel { pointCloud, infrared };

// A kernel's images, made with OpenCL on or off for the thread as the way that uses them
// needs: on the device, or in the processor's memory.
struct KernelImages {
    cv::UMatmeta depth;
    cv::UMat rays;
    cv::UMat cloud{size, CV_32FC3};
    cv::UMatmeta infrared;
    cv::UMat levels{size, CV_8UC1};

    KernelImages()
    {
        images().depth.copyTo(depth.image);
        images().rays.copyTo(rays);
        images().infrared.copyTo(infrared.image);
    }

    void run(ocl_img_processor& processor, Kernel kernel)
    {
        if (kernel == Kernel::pointCloud)
            processor.lut_pointcloud<unsigned short>(depth, rays, cloud, origin, false);
        else
            processor.image_gamma<unsigned short, 13500, 65535>(infrared, levels, exponent);
    }
};

// The kernel on the OpenCL device against its CPU rows, in turns on one thread
// (bench/support/PairedTiming.h): ours_us is the device's time, reference_us the rows'.
void KernelPair(benchmark::State& state, Kernel kernel)
{
    if (!prepare(state, opencl))
        return;
    ocl_img_processor processor{true};
    KernelImages onDevice;
    cv::ocl::setUseOpenCL(false);
    KernelImages onProcessor;
    const auto onOpencl = [&] {
        cv::ocl::setUseOpenCL(true);
        onDevice.run(processor, kernel);
        cv::ocl::finish();
    };
    const auto onRows = [&] {
        cv::ocl::setUseOpenCL(false);
        onProcessor.run(processor, kernel);
    };
    onOpencl(); // compiles the kernel's program once, outside the timing
    kx::bench::timePair(state, onOpencl, onRows);
}

BENCHMARK_CAPTURE(PointCloud, opencl, opencl)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(PointCloud, cpu_rows, cpuRows)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(PointCloud, plain_loop, plainLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(Infrared, opencl, opencl)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(Infrared, cpu_rows, cpuRows)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(Infrared, plain_loop, plainLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(KernelPair, PointCloud, Kernel::pointCloud)
    ->Name("pair/PointCloud/opencl/vs:cpu_rows")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(KernelPair, Infrared, Kernel::infrared)
    ->Name("pair/Infrared/opencl/vs:cpu_rows")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
