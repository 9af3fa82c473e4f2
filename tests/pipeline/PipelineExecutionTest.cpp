// Frame sets entering the running pipeline and results leaving it: admission against the
// results still owed, refusals, one report per failure, and teardown while stages work.
// Stages are held at gates in the owner's image processor and in the device-frame visitor,
// so every step waits on a condition, never on time.
#include "pipeline/PipelineFixture.h"

#include <oneapi/tbb/info.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using kx::test::depthAndInfrared;
using kx::test::errorOf;
using kx::test::keyOf;
using kx::test::OutputSet;
using kx::test::takeWithin;
using kx::test::TestPipeline;

constexpr auto deadText = "Internal error pipeline dead";
constexpr auto overloadText = "Pipeline overload, dropped frame";

// Sets of 32x8 depth and infrared; the infrared output as long, so that every set goes
// through the gamma kernel, and a ray table so that every set goes through the point-cloud
// kernel.
class Execution : public kx::test::PipelineTest {
protected:
    Execution()
    {
        outputs(false, kx::test::Colormap::off, true, 1);
        owner.oak.cache.write([](kx::Sensor::CachedTables::Tables& t) {
            t.pointCloudLut = cv::UMat(cv::Size(32, 8), CV_32FC3, cv::Scalar::all(0.5));
        });
    }

    // Takes sets until the one of `key` arrives; the keys of the sets taken, in order.
    std::vector<std::int64_t> takeUntil(std::int64_t key)
    {
        std::vector<std::int64_t> taken;
        while (true) {
            const OutputSet set = takeWithin(*pipeline);
            if (set.flags == kx::media::FrameType::none)
                return taken;
            taken.push_back(set.ir.sequence.count());
            if (taken.back() >= key)
                return taken;
        }
    }

    kx::test::Gate& gamma() { return owner.imageProcessor.gamma; }
    kx::test::Gate& cloud() { return owner.imageProcessor.cloud; }
};

// Concurrency 3 with two outputs allows six results owed. Three sets owe six: a fourth is
// dropped. Once one set is delivered four are owed and the next set is admitted (4 + 2 is not
// above 6); with five owed the next is dropped again. Dropped sets never reach a stage.
TEST_F(Execution, AdmissionBoundsTheResultsOwed)
{
    gamma().close();
    cloud().close();
    build();
    for (int n = 1; n <= 3; ++n)
        pipeline->push(depthAndInfrared(keyOf(n)));
    ASSERT_TRUE(gamma().waitForArrivals(3));
    ASSERT_TRUE(cloud().waitForArrivals(3));
    pipeline->push(depthAndInfrared(keyOf(4))); // six owed: dropped

    gamma().allow(keyOf(1));
    cloud().allow(keyOf(1));
    EXPECT_EQ(takeUntil(keyOf(1)), std::vector<std::int64_t>{keyOf(1)});
    pipeline->push(depthAndInfrared(keyOf(5))); // four owed: admitted
    ASSERT_TRUE(gamma().waitForArrivals(4));
    ASSERT_TRUE(cloud().waitForArrivals(4));

    gamma().allow(keyOf(2));
    pipeline->push(depthAndInfrared(keyOf(6))); // five owed (or six, not yet given back): dropped

    gamma().open();
    cloud().open();
    EXPECT_EQ(takeUntil(keyOf(5)).back(), keyOf(5));
    const std::vector<std::int64_t> admitted{keyOf(1), keyOf(2), keyOf(3), keyOf(5)};
    auto arrived = gamma().arrivals();
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, admitted);
    arrived = cloud().arrivals();
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, admitted);
    EXPECT_TRUE(log.posts().empty());
}

// Sequent mode runs every node once at a time: a push while another is still in admission
// (here held in the conversion that admission runs) is refused, and the pipeline goes on.
TEST_F(Execution, SequentModeRefusesAPushWhileAdmissionRuns)
{
    owner.settings.pipeline.mode = kx::Sensor::PipelineMode::sequent;
    outputs(true, kx::test::Colormap::off, false, 0);
    build();
    kx::test::conversionGate().close();
    const std::size_t before = kx::test::conversionGate().arrivals().size();

    auto held = depthAndInfrared(keyOf(1));
    held.depth->setInstanceNum(kx::test::gatedInstance);
    std::string first = "not returned";
    std::thread bang([&] { first = errorOf([&] { pipeline->push(held); }); });
    ASSERT_TRUE(kx::test::conversionGate().waitForArrivals(before + 1));
    EXPECT_EQ(errorOf([&] { pipeline->push(depthAndInfrared(keyOf(2))); }), overloadText);
    kx::test::conversionGate().open();
    bang.join();
    EXPECT_EQ(first, "");

    EXPECT_EQ(takeWithin(*pipeline).depth.sequence.count(), keyOf(1));
    pipeline->push(depthAndInfrared(keyOf(3)));
    EXPECT_EQ(takeWithin(*pipeline).depth.sequence.count(), keyOf(3));
    EXPECT_TRUE(log.posts().empty());
}

// Two stages of one set fail at the same moment: the pipeline dies once and says so once;
// every push and take after it reports the dead pipeline.
TEST_F(Execution, TwoStagesFailingAtOnceGiveOnePost)
{
    gamma().close();
    cloud().close();
    build();
    pipeline->push(depthAndInfrared(keyOf(1)));
    ASSERT_TRUE(gamma().waitForWaiting(1));
    ASSERT_TRUE(cloud().waitForWaiting(1));
    gamma().failWith("infrared stage failed");
    cloud().failWith("point cloud stage failed");

    ASSERT_TRUE(log.waitForPosts(1));
    EXPECT_EQ(errorOf([&] { pipeline->push(depthAndInfrared(keyOf(2))); }), deadText);
    EXPECT_EQ(errorOf([&] { pipeline->take(); }), deadText);
    EXPECT_TRUE(pipeline->dead());
    pipeline.reset();

    const auto posts = log.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(posts[0] == "Exception: infrared stage failed" || posts[0] == "Exception: point cloud stage failed")
        << posts[0];
}

// A failure in the conversion that runs on the pushing thread: that push already reports the
// dead pipeline, after the one post of the cause.
TEST_F(Execution, AFailureOnThePushingThreadIsPostedOnceBeforeTheDeadPipeline)
{
    build();
    auto failing = depthAndInfrared(keyOf(1));
    failing.depth->setInstanceNum(kx::test::failingInstance);

    EXPECT_EQ(errorOf([&] { pipeline->push(failing); }), deadText);
    const std::vector<std::string> cause{"Exception: conversion failed"};
    EXPECT_EQ(log.posts(), cause);
    EXPECT_EQ(errorOf([&] { pipeline->push(depthAndInfrared(keyOf(2))); }), deadText);
    EXPECT_EQ(errorOf([&] { pipeline->take(); }), deadText);
    pipeline.reset();
    EXPECT_EQ(log.posts(), cause);
}

// A stage failing on a worker: the first push or take that finds the pipeline dead finds the
// cause posted already.
TEST_F(Execution, AFailureOnAWorkerIsPostedBeforeTheDeadPipelineIsReported)
{
    // A ray table of another size than the depth image.
    owner.oak.cache.write([](kx::Sensor::CachedTables::Tables& t) {
        t.pointCloudLut = cv::UMat(cv::Size(8, 8), CV_32FC3, cv::Scalar::all(0.5));
    });
    build();
    std::string error;
    const auto until = std::chrono::steady_clock::now() + kx::test::deadline;
    for (int n = 1; error.empty() && std::chrono::steady_clock::now() < until; ++n) {
        error = errorOf([&] {
            pipeline->push(depthAndInfrared(keyOf(n)));
            pipeline->take();
        });
    }
    EXPECT_EQ(error, deadText);
    const auto posts = log.posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].rfind("Exception: lut_pointcloud", 0), 0u) << posts[0];
    pipeline.reset();
    EXPECT_EQ(log.posts().size(), 1u);
}

// Destroying a pipeline whose stages are running cancels it, waits for those stages and only
// then returns; a running pipeline closes without a post.
TEST_F(Execution, DestroyWhileStagesRunReturnsAfterTheyEnd)
{
    gamma().close();
    gamma().holdUntilCancelled();
    build();
    pipeline->push(depthAndInfrared(keyOf(1)));
    pipeline->push(depthAndInfrared(keyOf(2)));
    ASSERT_TRUE(gamma().waitForArrivals(2));

    std::atomic<bool> destroyed{false};
    std::thread closer([&] {
        pipeline.reset();
        destroyed.store(true);
    });
    ASSERT_TRUE(gamma().waitForCancelSeen());
    EXPECT_FALSE(destroyed.load()) << "returned while stages were still running";
    gamma().open();
    closer.join();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(gamma().arrivals().size(), 2u) << "no stage runs after the teardown";
    EXPECT_TRUE(log.posts().empty());
}

// Each pipeline waits for its graph on a thread of its own: more open pipelines than the
// arena has workers all run.
TEST_F(Execution, MorePipelinesThanWorkersAllRun)
{
    const int count = tbb::info::default_concurrency() + 2;
    std::vector<std::unique_ptr<kx::test::TestOwner>> owners;
    std::vector<std::unique_ptr<kx::test::RecordingLog>> logs;
    std::vector<std::unique_ptr<TestPipeline>> pipelines;
    for (int i = 0; i < count; ++i) {
        owners.push_back(std::make_unique<kx::test::TestOwner>());
        owners.back()->settings.driver.depthmap = 1;
        logs.push_back(std::make_unique<kx::test::RecordingLog>());
        pipelines.push_back(std::make_unique<TestPipeline>(*owners.back(), *logs.back()));
    }
    for (int i = 0; i < count; ++i)
        pipelines[static_cast<std::size_t>(i)]->push(depthAndInfrared(keyOf(i + 1)));
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(takeWithin(*pipelines[static_cast<std::size_t>(i)]).depth.sequence.count(), keyOf(i + 1)) << i;
    pipelines.clear();
}

// Two threads bang as fast as they can. Every set is accounted for: refused, dropped by
// admission, given up in the store for a newer one, or delivered; results come out in order
// and the newest admitted set is delivered. Admission is seen where it happens: an admitted
// set's frames pass the (open) conversion gate before its push returns.
TEST_F(Execution, StreamingKeepsOrderAndAccountsForEverySet)
{
    build();
    constexpr int perThread = 150;
    struct Tally {
        std::vector<std::int64_t> accepted;
        std::vector<std::int64_t> refused;
        std::vector<std::int64_t> taken;
    };
    Tally tallies[2];
    std::atomic<int> next{1};
    const std::size_t before = kx::test::conversionGate().arrivals().size();
    auto bang = [&](Tally& tally) {
        for (int i = 0; i < perThread; ++i) {
            const std::int64_t key = keyOf(next.fetch_add(1));
            auto set = depthAndInfrared(key);
            set.ir->setInstanceNum(kx::test::gatedInstance);
            const std::string error = errorOf([&] { pipeline->push(set); });
            if (error.empty())
                tally.accepted.push_back(key);
            else if (error == overloadText)
                tally.refused.push_back(key);
            else
                ADD_FAILURE() << error;
            const OutputSet result = pipeline->take();
            if (result.flags != kx::media::FrameType::none)
                tally.taken.push_back(result.ir.sequence.count());
        }
    };
    std::thread second(bang, std::ref(tallies[1]));
    bang(tallies[0]);
    second.join();

    std::set<std::int64_t> accepted, refused, taken;
    for (const Tally& t : tallies) {
        EXPECT_TRUE(std::is_sorted(t.taken.begin(), t.taken.end()));
        accepted.insert(t.accepted.begin(), t.accepted.end());
        refused.insert(t.refused.begin(), t.refused.end());
        taken.insert(t.taken.begin(), t.taken.end());
    }
    const auto converted = kx::test::conversionGate().arrivals();
    const std::set<std::int64_t> admitted(converted.begin() + static_cast<std::ptrdiff_t>(before), converted.end());
    ASSERT_FALSE(admitted.empty());
    if (taken.count(*admitted.rbegin()) == 0) {
        for (const auto key : takeUntil(*admitted.rbegin()))
            taken.insert(key);
    }
    EXPECT_EQ(*taken.rbegin(), *admitted.rbegin());

    EXPECT_TRUE(std::includes(accepted.begin(), accepted.end(), admitted.begin(), admitted.end()));
    EXPECT_TRUE(std::includes(admitted.begin(), admitted.end(), taken.begin(), taken.end()));
    const std::size_t superseded = admitted.size() - taken.size();
    const std::size_t dropped = accepted.size() - admitted.size();
    EXPECT_EQ(taken.size() + superseded + dropped + refused.size(), std::size_t{2 * perThread});
    EXPECT_EQ(accepted.size() + refused.size(), std::size_t{2 * perThread}) << "a set both accepted and refused";
    EXPECT_TRUE(log.posts().empty());
}

} // namespace
