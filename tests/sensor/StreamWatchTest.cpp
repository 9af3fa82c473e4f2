// Which chosen streams went silent by the device's clock, each said once until it sends
// again; and the same watch fed by the library's threads while the Max thread asks it.
#include "sensor/StreamWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kx::Sensor::StreamWatch;
using kx::media::FrameType;

const FrameType depth = FrameType::depth;
const FrameType color = FrameType::color;
const FrameType ir = FrameType::ir;

// One thing the device did, or the question the Max thread asks, and its answer.
struct Step {
    enum { frame, heard, ask } kind;
    FrameType stream;
    std::chrono::milliseconds time;
};

Step frameOf(FrameType stream, std::chrono::milliseconds time) { return {Step::frame, stream, time}; }
Step heardAt(std::chrono::milliseconds time) { return {Step::heard, FrameType::none, time}; }
Step ask(FrameType expected) { return {Step::ask, expected, 0ms}; }

TEST(StreamWatch, SaysEachSilentStreamOnceUntilItSendsAgain)
{
    struct Case {
        const char* what;
        FrameType watched;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"nothing heard yet", depth | color, {ask(FrameType::none)}},
        {"all flow", depth | color,
         {frameOf(depth, 0ms), frameOf(color, 0ms), heardAt(900ms), frameOf(depth, 1000ms), frameOf(color, 1000ms),
          heardAt(1900ms), ask(FrameType::none)}},
        {"exactly a second is not yet silence", depth,
         {frameOf(depth, 0ms), heardAt(1000ms), ask(FrameType::none), heardAt(1001ms), ask(depth)}},
        {"once, however often asked", depth | color,
         {frameOf(depth, 0ms), frameOf(color, 0ms), frameOf(color, 1500ms), ask(depth), ask(FrameType::none),
          frameOf(color, 3000ms), ask(FrameType::none)}},
        {"back and stopped again", depth | color,
         {frameOf(depth, 0ms), frameOf(color, 2000ms), ask(depth), frameOf(depth, 2100ms), ask(FrameType::none),
          frameOf(color, 3200ms), ask(depth)}},
        {"never sent: counted from the first message heard", depth | ir,
         {heardAt(500ms), frameOf(depth, 600ms), frameOf(depth, 1400ms), ask(FrameType::none), frameOf(depth, 1600ms),
          ask(ir)}},
        {"every stream silent beside the heartbeat", depth | color | ir,
         {frameOf(depth, 0ms), frameOf(color, 0ms), frameOf(ir, 0ms), heardAt(5000ms), ask(depth | color | ir)}},
        {"streams not watched are not said", depth,
         {frameOf(depth, 0ms), frameOf(color, 0ms), frameOf(depth, 4000ms), ask(FrameType::none)}},
        {"a late frame moves nothing back", depth | color,
         {frameOf(depth, 2000ms), frameOf(color, 2000ms), frameOf(depth, 500ms), heardAt(2500ms),
          ask(FrameType::none)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StreamWatch watch(c.watched);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (step.kind == Step::frame)
                watch.arrived(step.stream, step.time);
            else if (step.kind == Step::heard)
                watch.heard(step.time);
            else
                EXPECT_EQ(watch.newlySilent().value(), step.stream.value()) << "step " << i;
        }
    }
}

TEST(StreamWatch, NamesTheStreams)
{
    EXPECT_EQ(kx::Sensor::streamNames(depth), "depth");
    EXPECT_EQ(kx::Sensor::streamNames(ir | depth | color), "depth, color, infrared");
    EXPECT_EQ(kx::Sensor::streamNames(FrameType::none), "");
}

// The library's threads tell a watch of frames and heartbeats while the Max thread asks it:
// the stream that stops is said exactly once, the one that flows never.
TEST(StreamWatch, FedByTheLibrarysThreadsWhileAsked)
{
    StreamWatch watch(depth | color);
    std::atomic<bool> fed{false};
    // The "sync" reader: depth stops after a second, colour goes on.
    std::thread sync([&] {
        for (int ms = 0; ms <= 3000; ms += 10) {
            if (ms <= 1000)
                watch.arrived(depth, std::chrono::milliseconds(ms));
            watch.arrived(color, std::chrono::milliseconds(ms));
        }
        fed = true;
    });
    // The "sysinfo" reader, on its own thread; never ahead of colour by more than a second.
    std::thread sysinfo([&] {
        for (int ms = 0; ms <= 1000; ms += 100)
            watch.heard(std::chrono::milliseconds(ms));
    });
    int depthSaid = 0;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        const bool last = fed.load();
        const FrameType silent = watch.newlySilent();
        EXPECT_FALSE(silent.any(color));
        depthSaid += silent.any(depth) ? 1 : 0;
        if (last)
            break;
        std::this_thread::yield();
    }
    sync.join();
    sysinfo.join();
    EXPECT_EQ(depthSaid, 1);
}

} // namespace
