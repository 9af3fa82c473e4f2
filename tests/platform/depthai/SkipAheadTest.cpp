// A graph that fell far behind the device clock (a loaded machine) leaves out the ticks it
// missed: nothing that would have fallen due in them is made, so the tick it resumes at
// costs one tick's work, not the work of every tick it missed. Driven tick by tick here,
// on the graph runner itself.
#include <map>
#include <memory>
#include <string>

#include "StreamFixture.h"
#include "depthai/pipeline/datatype/IMUData.hpp"
#include "platform/depthai/src/sim/GraphRunner.hpp"

namespace kx::test {
namespace {

// Everything a stream holds, oldest first.
std::vector<std::shared_ptr<dai::ADatatype>> takeAll(daisim::Transport& transport)
{
    std::vector<std::shared_ptr<dai::ADatatype>> messages;
    while (!transport.waitIdle(std::chrono::steady_clock::now())) {
        messages.push_back(transport.pop());
        transport.delivered();
    }
    return messages;
}

// The device times a message carries: its own, and each inertial sample's.
std::vector<std::chrono::nanoseconds> timesOf(const dai::ADatatype& message)
{
    std::vector<std::chrono::nanoseconds> times{deviceTime(dynamic_cast<const dai::Buffer&>(message))};
    if (const auto* imu = dynamic_cast<const dai::IMUData*>(&message))
        for (const auto& packet : imu->packets)
            times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                packet.acceleroMeter.getTimestampDevice().time_since_epoch()));
    return times;
}

TEST(SkipAhead, TheTicksLeftOutMakeNothingAndTheTickResumedAtMakesItsOwn)
{
    daisim::DeviceSpec spec;
    spec.mxid = "0000000000000000A1";
    spec.name = "1.3";
    spec.preset = "oakd";
    daisim::SimDevice device(spec, daisim::SimDevice::Clock::now());
    StreamGraph g;
    g.video = {832, 480};
    g.stamps = true;
    g.rectifiedRight = true;
    g.imu = true;
    g.systemLogger = true;
    const daisim::DeviceClock clock(spec.bootTime);
    daisim::GraphRunner runner(g.build(), device, daisim::Mode::Step, clock, false);
    std::map<std::string, std::shared_ptr<daisim::Transport>> streams;
    for (const auto& name : runner.outputStreams()) {
        streams[name] = std::make_shared<daisim::Transport>(std::nullopt);
        runner.attach(name, streams[name]);
    }
    runner.begin();

    // The left-out ticks span a system report (one every five seconds) and a few hundred
    // inertial samples as well as their frames.
    constexpr std::int64_t resumeAt = 200;
    const auto start = runner.nextTickTime();
    const auto period = runner.tickPeriod();
    runner.tick();
    runner.skipTo(resumeAt);
    ASSERT_EQ(runner.nextTick(), resumeAt);
    runner.tick();

    const auto firstLeftOut = start + period, lastLeftOut = start + (resumeAt - 1) * period;
    for (auto& [name, transport] : streams) {
        SCOPED_TRACE(name);
        const auto messages = takeAll(*transport);
        ASSERT_FALSE(messages.empty());
        int madeForLeftOutTicks = 0;
        for (const auto& message : messages)
            for (const auto time : timesOf(*message))
                madeForLeftOutTicks += time >= firstLeftOut && time <= lastLeftOut;
        EXPECT_EQ(madeForLeftOutTicks, 0);
        // A frame or group from each tick that ran; the samples of both ticks fill one batch;
        // the report of the first tick alone.
        EXPECT_EQ(messages.size(), name == "imu" || name == "sysinfo" ? 1u : 2u);
        if (name != "sysinfo") {
            EXPECT_GT(timesOf(*messages.back()).front(), lastLeftOut) << "the tick resumed at makes its own";
        }
    }
}

} // namespace
} // namespace kx::test
