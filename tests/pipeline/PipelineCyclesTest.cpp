// A thousand pipelines made and destroyed one after the other, built with AddressSanitizer:
// some deliver, some die of a failing stage, some are destroyed with work in flight, some
// go through the body-tracking stages and some are refused while being built. A watchdog
// ends the process if a cycle hangs.
#include "pipeline/FakeInference.h"
#include "pipeline/PipelineFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using kx::test::depthAndInfrared;
using kx::test::keyOf;
using kx::test::TestPipeline;

// Aborts the process unless disarmed before the time is up: a hang fails at once, with its
// threads' stacks in the core, instead of at CTest's time-out.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : thread_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!disarmed_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "watchdog: no progress within %lld s\n", static_cast<long long>(limit.count()));
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        disarmed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::thread thread_;
};

class Cycles : public kx::test::PipelineTest {
protected:
    void setRays(cv::Size size)
    {
        owner.oak.cache.write([&](kx::Sensor::CachedTables::Tables& t) {
            t.pointCloudLut = cv::UMat(size, CV_32FC3, cv::Scalar::all(0.25));
        });
    }
};

TEST_F(Cycles, AThousandPipelinesComeAndGo)
{
    const Watchdog watchdog(std::chrono::seconds(600));
    auto model = std::make_shared<kx::test::FakeBodyTracking>();
    int delivered = 0;
    int died = 0;
    int refused = 0;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        owner.settings.driver.skeleton = 0;
        owner.oak.bodyModel.reset();
        owner.settings.inference.model.clear();
        outputs(true, kx::test::Colormap::off, true, 1);
        setRays({32, 8});
        const std::int64_t key = keyOf(cycle + 1);
        switch (cycle % 5) {
        case 0: // delivers
            build().push(depthAndInfrared(key));
            delivered += kx::test::takeWithin(*pipeline).flags != kx::media::FrameType::none;
            break;
        case 1: // a stage fails: a ray table of another size
            setRays({16, 8});
            // The stage may fail before the push returns, which then reports it.
            kx::test::errorOf([&] { build().push(depthAndInfrared(key)); });
            died += log.waitForPosts(static_cast<std::size_t>(died + 1));
            break;
        case 2: // destroyed with work in flight
            build().push(depthAndInfrared(key));
            pipeline->push(depthAndInfrared(key + 1));
            break;
        case 3: // through the body-tracking stages
            owner.settings.driver.skeleton = 1;
            owner.oak.bodyModel = model;
            build().push(depthAndInfrared(key));
            delivered += kx::test::takeWithin(*pipeline).flags != kx::media::FrameType::none;
            break;
        default: // refused while being built
            owner.settings.inference.model = "model.onnx";
            refused += !kx::test::errorOf([&] { build(); }).empty();
            break;
        }
        pipeline.reset();
    }
    EXPECT_EQ(delivered, 400);
    EXPECT_EQ(died, 200);
    EXPECT_EQ(refused, 200);
    EXPECT_EQ(log.posts().size(), 200u);
}

} // namespace
