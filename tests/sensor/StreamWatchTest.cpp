// Which chosen streams went silent, and whether the device did, by the device's clock for
// what arrived and the host's (the test's) for the time since; each said once until it
// sends again. And the same watch fed by the library's threads while the Max thread asks it.
#include "sensor/StreamWatch.h"
#include "support/TestClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kx::Sensor::StreamWatch;
using kx::media::FrameType;
using ms = std::chrono::milliseconds;

const FrameType depth = FrameType::depth;
const FrameType color = FrameType::color;
const FrameType ir = FrameType::ir;
const FrameType none = FrameType::none;

// One thing the device did, at a device time and a host time, or a look by the Max thread
// at a host time and what it should find.
struct Step {
    enum { frame, made, heard, look } kind;
    FrameType stream;
    ms device;
    ms host;
    bool deviceSilent = false;
};

// Messages come at their device time on the host's clock unless a host time is given.
Step frameOf(FrameType stream, ms device) { return {Step::frame, stream, device, device}; }
Step frameOf(FrameType stream, ms device, ms host) { return {Step::frame, stream, device, host}; }
Step madeOf(FrameType stream, ms device) { return {Step::made, stream, device, device}; }
Step heardAt(ms device) { return {Step::heard, none, device, device}; }
Step look(ms host, FrameType expected, bool deviceSilent = false)
{
    return {Step::look, expected, 0ms, host, deviceSilent};
}

struct Case {
    const char* what;
    FrameType watched;
    std::vector<Step> steps;
};

void run(const Case& c)
{
    SCOPED_TRACE(c.what);
    kx::test::TestClock clock;
    StreamWatch watch(c.watched, clock.function());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        clock.set(step.host);
        if (step.kind == Step::frame) {
            watch.arrived(step.stream, step.device);
        } else if (step.kind == Step::made) {
            watch.made(step.stream, step.device);
        } else if (step.kind == Step::heard) {
            watch.heard(step.device);
        } else {
            const StreamWatch::Silence found = watch.newlySilent();
            EXPECT_EQ(found.streams.value(), step.stream.value()) << "step " << i;
            EXPECT_EQ(found.device, step.deviceSilent) << "step " << i;
        }
    }
}

// What arrived, by the device's clock: the host's adds nothing while each look comes as the
// last message does.
TEST(StreamWatch, SaysEachSilentStreamOnceUntilItSendsAgain)
{
    const Case cases[] = {
        {"nothing heard yet", depth | color, {look(0ms, none)}},
        {"all flow", depth | color,
         {frameOf(depth, 0ms), frameOf(color, 0ms), heardAt(900ms), frameOf(depth, 1000ms), frameOf(color, 1000ms),
          heardAt(1900ms), look(1900ms, none)}},
        {"exactly a second is not yet silence", depth,
         {frameOf(depth, 0ms), heardAt(1000ms), look(1000ms, none), heardAt(1001ms), look(1001ms, depth)}},
        {"once, however often asked", depth | color,
         {frameOf(depth, 0ms), frameOf(color, 0ms), frameOf(color, 1500ms), look(1500ms, depth), look(1500ms, none),
          frameOf(color, 3000ms), look(3000ms, none)}},
        {"back and stopped again", depth | color,
         {frameOf(depth, 0ms), frameOf(color, 2000ms), look(2000ms, depth), frameOf(depth, 2100ms),
          look(2100ms, none), frameOf(color, 3200ms), look(3200ms, depth)}},
        {"never sent: counted from the first message heard", depth | ir,
         {heardAt(500ms), frameOf(depth, 600ms), frameOf(depth, 1400ms), look(1400ms, none), frameOf(depth, 1600ms),
          look(1600ms, ir)}},
        {"every stream silent beside the heartbeat", depth | color | ir,
         {frameOf(depth, 0ms), frameOf(color, 0ms), frameOf(ir, 0ms), heardAt(5000ms), look(5000ms, depth | color | ir)}},
        {"streams not watched are not said", depth,
         {frameOf(depth, 0ms), frameOf(color, 0ms), frameOf(depth, 4000ms), look(4000ms, none)}},
        {"a late frame moves nothing back", depth | color,
         {frameOf(depth, 2000ms), frameOf(color, 2000ms), frameOf(depth, 500ms), heardAt(2500ms),
          look(2500ms, none)}},
    };
    for (const auto& c : cases)
        run(c);
}

// The time since the last message, by the host's clock, adds to what the device's clock
// says: a stream is said about a second after it stopped though nothing else arrives, and
// the device once nothing came for longer than its own silence.
TEST(StreamWatch, TimesSilenceByTheHostsClockSinceTheLastMessage)
{
    const Case cases[] = {
        {"a lone stream that stops, nothing else coming", depth,
         {frameOf(depth, 0ms), look(1000ms, none), look(1001ms, depth)}},
        {"the host's time adds to the device's gap", depth | color,
         {frameOf(depth, 0ms), frameOf(color, 0ms), frameOf(color, 600ms), look(1000ms, none), look(1001ms, depth)}},
        {"the device's clock need not match the host's", depth,
         {frameOf(depth, 0ms, 5000ms), look(6000ms, none), look(6001ms, depth)}},
        {"a camera that sends nothing: said once, again after it sent", depth | color,
         {frameOf(depth, 0ms), frameOf(color, 0ms), look(1001ms, depth | color), look(6000ms, none),
          look(6001ms, none, true), look(9000ms, none), heardAt(9000ms), look(9000ms, none),
          look(15000ms, none), look(15001ms, none, true)}},
        {"a camera that still reports is never silent", depth,
         {frameOf(depth, 0ms), look(4999ms, depth), heardAt(5000ms), look(9999ms, none), heardAt(10000ms),
          look(14999ms, none)}},
        {"a camera that never sends: from the first look", depth,
         {look(100ms, none), look(6100ms, none), look(6101ms, none, true), look(20000ms, none)}},
    };
    for (const auto& c : cases)
        run(c);
}

// One stream that stops holds back every set of the Sync; the device's stamps of the frames
// it still makes say which one stopped.
TEST(StreamWatch, NamesTheStreamsTheDeviceNoLongerMakes)
{
    const Case cases[] = {
        {"depth stopped, colour held back with it", depth | color,
         {frameOf(depth, 0ms), frameOf(color, 0ms), madeOf(depth, 400ms), madeOf(color, 400ms), madeOf(color, 800ms),
          madeOf(color, 1300ms), look(1300ms, none), madeOf(color, 1500ms), look(1500ms, depth),
          madeOf(color, 3000ms), look(3000ms, none)}},
        {"all made, no set arrives: all said", depth | color,
         {frameOf(depth, 0ms), frameOf(color, 0ms), madeOf(depth, 1100ms), madeOf(color, 1100ms),
          look(1100ms, depth | color)}},
        {"streams that stop together are named together", depth | color,
         {frameOf(depth, 0ms), frameOf(color, 3ms), look(1002ms, depth | color)}},
        {"a stamp alone does not say the stream again", depth | color,
         {frameOf(depth, 0ms), frameOf(color, 0ms), madeOf(color, 1100ms), look(1100ms, depth), madeOf(depth, 1200ms),
          madeOf(color, 1200ms), madeOf(color, 2300ms), look(2300ms, none)}},
    };
    for (const auto& c : cases)
        run(c);
}

TEST(StreamWatch, NamesTheStreams)
{
    EXPECT_EQ(kx::Sensor::streamNames(depth), "depth");
    EXPECT_EQ(kx::Sensor::streamNames(ir | depth | color), "depth, color, infrared");
    EXPECT_EQ(kx::Sensor::streamNames(FrameType::none), "");
}

// The library's threads tell a watch of sets, stamps and heartbeats while the Max thread
// asks it: the stream that stops is said exactly once, the one that flows never; once the
// device says nothing for longer than its silence, that is said once too.
TEST(StreamWatch, FedByTheLibrarysThreadsWhileAsked)
{
    kx::test::TestClock clock;
    StreamWatch watch(depth | color, clock.function());
    std::atomic<bool> fed{false};
    std::atomic<int> depthDone{0};
    // The "sync" reader: depth stops after a second, and the sets with it.
    std::thread sync([&] {
        for (int ms = 0; ms <= 1000; ms += 10) {
            watch.arrived(depth, std::chrono::milliseconds(ms));
            watch.arrived(color, std::chrono::milliseconds(ms));
        }
        ++depthDone;
    });
    // The stamp readers: colour goes on, past the second once depth's last frame is in.
    std::thread colorStamps([&] {
        for (int ms = 0; ms <= 3000; ms += 10) {
            while (ms > 1000 && depthDone.load() < 2)
                std::this_thread::yield();
            watch.made(color, std::chrono::milliseconds(ms));
        }
        fed = true;
    });
    std::thread depthStamps([&] {
        for (int ms = 0; ms <= 1000; ms += 10)
            watch.made(depth, std::chrono::milliseconds(ms));
        ++depthDone;
    });
    // The "sysinfo" reader; never ahead of colour by more than a second.
    std::thread sysinfo([&] {
        for (int ms = 0; ms <= 1000; ms += 100)
            watch.heard(std::chrono::milliseconds(ms));
    });
    int depthSaid = 0;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        const bool last = fed.load();
        const StreamWatch::Silence silent = watch.newlySilent();
        EXPECT_FALSE(silent.streams.any(color));
        EXPECT_FALSE(silent.device);
        depthSaid += silent.streams.any(depth) ? 1 : 0;
        if (last)
            break;
        std::this_thread::yield();
    }
    sync.join();
    colorStamps.join();
    depthStamps.join();
    sysinfo.join();
    const StreamWatch::Silence settled = watch.newlySilent();
    depthSaid += settled.streams.any(depth) ? 1 : 0;
    EXPECT_EQ(depthSaid, 1);

    // Then the device goes quiet, by the host's clock.
    clock.advance(StreamWatch::deviceSilence + 1ms);
    const StreamWatch::Silence quiet = watch.newlySilent();
    EXPECT_TRUE(quiet.device);
    EXPECT_EQ(quiet.streams, color) << "colour, which flowed, is now silent too";
    EXPECT_FALSE(watch.newlySilent().device);
}

} // namespace
