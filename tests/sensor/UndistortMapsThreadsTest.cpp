// The pipeline's remap stage reads the undistortion maps while the Max thread rebuilds them:
// a reader remaps with the depth and the colour maps of one rebuild, never of two. Run under
// ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/imgproc.hpp>

#include "sensor/UndistortMaps.h"

namespace {

using kx::Sensor::CachedTables;

kx::Sensor::CameraCalibration camera(int width, int height)
{
    kx::Sensor::CameraCalibration block;
    block.intrinsics << 0.8f * width, 0, 0.6f * width, 0, 0.8f * width, 0.5f * height, 0, 0, 1;
    block.distortion = {-0.2f, 0.05f, 0.0f, 0.0f, 0.01f};
    block.width = width;
    block.height = height;
    return block;
}

cv::Mat ramp(const kx::Sensor::CameraCalibration& block)
{
    cv::Mat image(block.height, block.width, CV_32F);
    for (int x = 0; x < image.cols; ++x)
        image.col(x).setTo(x);
    return image;
}

// 1 when the remapped ramp still rises from left to right, -1 when the maps mirrored it.
int direction(const cv::Mat& image, const cv::UMat& map1, const cv::UMat& map2)
{
    cv::Mat out;
    cv::remap(image, out, map1, map2, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    const int row = out.rows / 2;
    return out.at<float>(row, out.cols / 4) < out.at<float>(row, out.cols * 3 / 4) ? 1 : -1;
}

TEST(UndistortMapsThreads, AReaderRemapsWithTheMapsOfOneRebuild)
{
    // The image library's workers and its OpenCL queue synchronise in code the sanitizer
    // cannot see; the cache's lock is what is checked here.
    cv::setNumThreads(1);
    cv::ocl::setUseOpenCL(false);
    kx::Sensor::Calibration calibration;
    calibration.depth = camera(32, 8);
    calibration.color = camera(40, 8);
    const cv::Mat depthRamp = ramp(calibration.depth);
    const cv::Mat colorRamp = ramp(calibration.color);
    constexpr int wanted = 50;

    CachedTables cache;
    std::atomic<bool> stop{false};
    std::atomic<int> changes{0}; // changes of mirroring the reader saw
    std::atomic<int> mixed{0};   // depth and colour maps of different rebuilds
    std::thread reader([&] {
        int last = 0;
        while (!stop) {
            const auto [depth, color] = cache.read([&](const CachedTables::Tables& tables) {
                const auto& maps = tables.undistortMaps;
                if (maps[0].empty())
                    return std::pair{0, 0};
                return std::pair{direction(depthRamp, maps[0], maps[1]), direction(colorRamp, maps[2], maps[3])};
            });
            if (depth == 0)
                continue;
            if (depth != color)
                ++mixed;
            else if (depth != last)
                ++changes;
            last = depth;
        }
    });

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool flip = false;
    int rebuilds = 0;
    while (changes < wanted && std::chrono::steady_clock::now() < deadline) {
        flip = !flip;
        kx::Sensor::rebuildUndistortMaps(calibration, cache, 0.0, flip, kx::Sensor::AlignData::off);
        ++rebuilds;
    }
    stop = true;
    reader.join();

    EXPECT_EQ(mixed, 0);
    EXPECT_GE(changes, wanted) << "after " << rebuilds << " rebuilds";
}

} // namespace
