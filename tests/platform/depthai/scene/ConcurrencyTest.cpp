// The renderer serves a producer thread while a test thread moves the rig.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <opencv2/core/utility.hpp>

#include "SceneFixture.h"

namespace kx::test {
namespace {

bool same(const cv::Mat& a, const cv::Mat& b)
{
    return cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(RendererThreads, EveryImageShowsOneWholePose)
{
    // OpenCV's own worker pool is not instrumented; its hand-offs would read as races.
    cv::setNumThreads(0);
    const auto camera = rectifiedRight({160, 100});
    const daisim::scene::RigPose a{}, b{0, 0, 15, {100, 0, 0}};
    daisim::scene::SceneRenderer reference;
    const cv::Mat imageA = reference.depth(camera).clone();
    reference.setRigPose(b);
    const cv::Mat imageB = reference.depth(camera).clone();

    daisim::scene::SceneRenderer renderer;
    std::atomic<bool> done{false};
    std::thread mover([&] {
        for (int i = 0; !done; ++i)
            renderer.setRigPose(i % 2 ? b : a);
    });
    for (int i = 0; i < 60; ++i) {
        const cv::Mat depth = renderer.depth(camera);
        EXPECT_TRUE(same(depth, imageA) || same(depth, imageB));
    }
    done = true;
    mover.join();
    EXPECT_GT(renderer.casts(), 0u);
}

} // namespace
} // namespace kx::test
