// The device's heat, load and log reports on the process logger, and synchronised groups
// filed into the device store, directly and from a simulated camera.
#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "LogRecorder.h"
#include "platform/depthai/StreamFixture.h"
#include "sensor/DeviceCallbacks.h"
#include "support/TestClock.h"

namespace kx::test {
namespace {

using kx::Sensor::DeviceFrameStore;
using kx::media::FrameType;
using spdlog::level::err;
using spdlog::level::warn;

// The five chip temperatures start at 45 and only the average is then overwritten; the CPU loads
// are fractions, logged as percentages.
std::shared_ptr<dai::SystemInformation> report(float temperature, float css, float mss)
{
    auto info = std::make_shared<dai::SystemInformation>();
    info->chipTemperature = {45, 45, 45, 45, 45};
    info->chipTemperature.average = temperature;
    info->leonCssCpuUsage.average = css;
    info->leonMssCpuUsage.average = mss;
    return info;
}

TEST(SystemInformation, WarnsOfHeatAlwaysAndOfLoadOnlyWhenVerbose)
{
    struct Case {
        const char* what;
        std::shared_ptr<dai::SystemInformation> info;
        bool verbose;
        std::vector<LogLine> expected;
    };
    auto hotDss = report(45, 0.3f, 0.5f);
    // One sensor above the limit warns even though the average, 45, does not.
    hotDss->chipTemperature.dss = 85.1f;
    // Heat must exceed 85 and load 0.95, strictly in both cases; heat warns at any verbosity, load
    // only when verbose, and a null report logs nothing.
    const Case cases[] = {
        {"at the limit", report(85.0f, 0.5f, 0.5f), true, {}},
        {"average above", report(85.1f, 0.5f, 0.5f), false,
         {{warn, "device 14442C10 temp avg 85.1  css 45  mss 45  upa 45  dss 45"}}},
        {"one chip above", hotDss, false, {{warn, "device 14442C10 temp avg 45  css 45  mss 45  upa 45  dss 85.1"}}},
        {"busy, quiet", report(45, 0.96f, 0.5f), false, {}},
        {"busy CSS, verbose", report(45, 0.96f, 0.5f), true, {{warn, "device 14442C10 overloaded css 96%  mss 50%"}}},
        {"busy MSS, verbose", report(45, 0.5f, 0.96f), true, {{warn, "device 14442C10 overloaded css 50%  mss 96%"}}},
        {"load at the limit", report(45, 0.95f, 0.95f), true, {}},
        {"hot and busy", report(90, 1.0f, 0.5f), true,
         {{warn, "device 14442C10 temp avg 90  css 45  mss 45  upa 45  dss 45"},
          {warn, "device 14442C10 overloaded css 100%  mss 50%"}}},
        {"not a report", nullptr, true, {}},
    };
    const std::string id = "14442C10";
    for (const auto& c : cases) {
        // A new recorder for each case keeps earlier lines out of later expectations.
        LogRecorder log;
        kx::Sensor::onSystemInformation(id, c.verbose, c.info);
        EXPECT_EQ(log.lines(), c.expected) << c.what;
    }
}

TEST(DeviceLog, OnlyCriticalMessagesReachTheProcessLog)
{
    LogRecorder log;
    for (auto level : {dai::LogLevel::TRACE, dai::LogLevel::DEBUG, dai::LogLevel::INFO, dai::LogLevel::WARN,
                       dai::LogLevel::ERR, dai::LogLevel::CRITICAL, dai::LogLevel::OFF}) {
        dai::LogMessage message;
        message.level = level;
        message.payload = "level " + std::to_string(static_cast<int>(level));
        kx::Sensor::onDeviceLog("14442C10", message);
    }
    // Only CRITICAL, whose value is 5 here, is logged, at error level and prefixed with the id;
    // OFF and every level below CRITICAL are dropped.
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{err, "14442C10 level 5"}}));
}

std::shared_ptr<dai::ImgFrame> frame(std::int64_t deviceNs)
{
    auto f = std::make_shared<dai::ImgFrame>();
    f->setTimestampDevice(dai::TimePoint(std::chrono::nanoseconds(deviceNs)));
    // Category 99 marks a frame the filing never touched.
    f->setCategory(99);
    return f;
}

TEST(SyncMessage, FilesImageMembersUnderTheirEarliestTimeByTheirNames)
{
    DeviceFrameStore store("input ", FrameType::depth | FrameType::color);
    auto group = std::make_shared<dai::MessageGroup>();
    // The group's own stamp is the device's and keys nothing.
    group->setTimestampDevice(dai::TimePoint(std::chrono::nanoseconds(7000)));
    // Colour is the earliest member at 4000, earlier than the group's own stamp of 7000.
    auto depth = frame(4500), color = frame(4000), unnamed = frame(3000);
    group->add("\x01", depth);
    group->add("\x02", color);
    group->add("", unnamed);                                             // no name: skipped
    group->add("\x04", std::make_shared<dai::SystemInformation>());      // not an image: skipped
    group->add(std::string(1, '\x20'), nullptr);                         // nothing at all: skipped
    kx::Sensor::StreamWatch watch(FrameType::depth | FrameType::color);
    kx::Sensor::onSyncMessage(store, watch, group);
    // A message that is not a group is ignored, so the take below sees only the group's filing.
    kx::Sensor::onSyncMessage(store, watch, std::make_shared<dai::SystemInformation>()); // not a group

    auto set = store.take();
    EXPECT_EQ(set.flags, FrameType::depth | FrameType::color) << "no infrared nor code 32 was filed";
    EXPECT_EQ(set.depth, depth);
    EXPECT_EQ(set.color, color);
    for (const auto& f : {depth, color})
        EXPECT_EQ(kx::Sensor::deviceFrameKey(*f), 4000) << "the earliest image member's time";
    // Each filed member's category is rewritten from the name it was added under.
    EXPECT_EQ(depth->getCategory(), 1u);
    EXPECT_EQ(color->getCategory(), 2u);
    EXPECT_EQ(unnamed->getCategory(), 99u) << "a skipped member is left as it was";
}

// The watch hears a group's image members as one set of their streams, each frame by its
// sequence number; a stamp as its stream's frame of that number; any other message as the
// device alive. The host's (the test's) clock times them all, whatever times they carry.
TEST(SyncMessage, TellsTheWatchWhichFramesArrived)
{
    using namespace std::chrono_literals;
    DeviceFrameStore store("input ", FrameType::depth | FrameType::color);
    TestClock clock;
    // The watch reads the test clock, so only clock.set moves its notion of time.
    kx::Sensor::StreamWatch watch(FrameType::depth | FrameType::color, clock.function());
    auto numbered = [](std::int64_t sequence, std::chrono::nanoseconds device) {
        auto f = frame(0);
        f->setSequenceNum(sequence);
        f->setTimestampDevice(dai::TimePoint(device));
        return f;
    };
    // Both stamps are taken at clock zero; their device times, 100 s and -100 s, play no part.
    kx::Sensor::onFrameStamp(watch, FrameType::depth, numbered(7, 100s));
    kx::Sensor::onFrameStamp(watch, FrameType::color, numbered(7, -100s));
    clock.set(1500ms);
    auto both = std::make_shared<dai::MessageGroup>();
    both->add("\x01", numbered(7, 1s));
    both->add("\x02", numbered(7, 1s + 3ms));
    kx::Sensor::onSyncMessage(store, watch, both);
    const auto late = watch.look();
    EXPECT_EQ(late.setsLate, 1s) << "the set came 1.5 s after its frames' stamps";
    EXPECT_EQ(late.silent, FrameType::none);

    // Depth goes on alone; colour stopped with its last set.
    clock.set(2400ms);
    auto depthOnly = std::make_shared<dai::MessageGroup>();
    depthOnly->add("\x01", numbered(8, 0s));
    kx::Sensor::onSyncMessage(store, watch, depthOnly);
    // A stamp that is not a frame leaves colour's silence unchanged.
    kx::Sensor::onFrameStamp(watch, FrameType::color, std::make_shared<dai::SystemInformation>()); // not a frame
    EXPECT_EQ(watch.look().silent, FrameType::none);
    clock.set(2501ms);
    // Colour's last set arrived at 1500 ms, so at 2501 ms it has been silent for just over a
    // second.
    EXPECT_EQ(watch.look().silent, FrameType::color) << "a second after colour's set, not its member's time";

    // A report keeps the device heard, whatever its stamp says; nothing at all is no report.
    auto report = std::make_shared<dai::SystemInformation>();
    report->setTimestampDevice(dai::TimePoint(-50s));
    clock.set(8000ms);
    kx::Sensor::onDeviceMessage(watch, report);
    EXPECT_FALSE(watch.look().sentNothing);
    clock.set(14000ms);
    // A null message is not a report, so the device still counts as heard from the one at 8000 ms.
    kx::Sensor::onDeviceMessage(watch, nullptr);
    EXPECT_FALSE(watch.look().sentNothing);
    clock.set(14001ms);
    // At 14001 ms, 6001 ms have passed since that report, and the device counts as having sent
    // nothing.
    EXPECT_TRUE(watch.look().sentNothing);
}

class SyncStream : public SimRegistry {};

TEST_F(SyncStream, EveryGroupOfASimulatedCameraCompletesASetInTheStore)
{
    auto handle = addDevice();
    DeviceFrameStore store("input ", FrameType::depth | FrameType::color);
    dai::Device device(StreamGraph{}.build(), info(handle.mxid()));
    // The collector and the callback below listen on the same queue, so each group reaches both.
    Received<dai::MessageGroup> groups(device.getOutputQueue("sync", 0, false));
    kx::Sensor::StreamWatch watch(FrameType::depth | FrameType::color);
    device.getOutputQueue("sync", 0, false)->addCallback(
        [&](std::shared_ptr<dai::ADatatype> message) { kx::Sensor::onSyncMessage(store, watch, message); });
    handle.step(3);
    // Draining before reading means every group has passed through the callback.
    ASSERT_TRUE(handle.drain());
    const auto all = groups.all();
    ASSERT_FALSE(all.empty());

    auto set = store.take();
    ASSERT_EQ(set.flags, FrameType::depth | FrameType::color);
    // The colour camera runs a few milliseconds behind: the depth frame is the earliest.
    const auto groupKey = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              all.back()->get<dai::ImgFrame>("\x01")->getTimestampDevice().time_since_epoch())
                              .count();
    EXPECT_EQ(kx::Sensor::deviceFrameKey(*set.depth), groupKey) << "the newest group's set";
    EXPECT_EQ(kx::Sensor::deviceFrameKey(*set.color), groupKey);
    EXPECT_EQ(set.depth->getType(), dai::ImgFrame::Type::RAW16);
    // take empties the store, so the second call finds nothing.
    EXPECT_EQ(store.take().flags, FrameType::none) << "older sets went with it";
}

class DeviceReports : public SimRegistry {};

TEST_F(DeviceReports, ReachTheProcessLogFromASimulatedCamerasThreads)
{
    auto handle = addDevice();
    StreamGraph graph;
    // Only the system logger runs, so every message seen here is a report or a device log entry.
    graph.color = graph.depth = false;
    graph.systemLogger = true;
    dai::Device device(graph.build(), info(handle.mxid()));
    LogRecorder log;
    // As the driver registers them: a copy of the id, and @verbose read at each message;
    // the device log with a copy of the id.
    const std::string id = handle.mxid();
    // The callback reads @verbose on the device's thread, so it is atomic.
    std::atomic<std::int32_t> verbose{0};
    device.getOutputQueue("sysinfo", 0, false)->addCallback(
        [id, &verbose](std::shared_ptr<dai::ADatatype> message) {
            kx::Sensor::onSystemInformation(id, verbose.load() != 0, message);
        });
    // WARN lets both injected entries, ERR and CRITICAL, reach the callbacks.
    device.setLogLevel(dai::LogLevel::WARN);
    device.addLogCallback([id](dai::LogMessage message) { kx::Sensor::onDeviceLog(id, message); });
    Collector deviceLogs; // after the driver's callback, so it sees each message later
    device.addLogCallback([&deviceLogs](dai::LogMessage message) { deviceLogs.add(message.payload); });

    dai::SystemInformation busy = handle.systemInformation();
    busy.leonCssCpuUsage.average = 0.96f;
    busy.chipTemperature.mss = 85.5f;
    // The first report arrives while @verbose is 0, so it yields the heat warning only.
    handle.injectSystemInformation(busy);
    ASSERT_TRUE(handle.drain());
    // The second report yields both the heat warning and the load warning.
    verbose = 1;
    handle.injectSystemInformation(busy);
    ASSERT_TRUE(handle.drain());
    handle.injectLog(dai::LogLevel::ERR, "streaming error");
    handle.injectLog(dai::LogLevel::CRITICAL, "watchdog");
    // Two entries in the later collector mean the driver's callback has already handled both.
    ASSERT_TRUE(deviceLogs.waitFor(2));

    const std::string heat = "device " + id + " temp avg 45  css 45  mss 85.5  upa 45  dss 45";
    // The mss load is printed unrounded: 0.3f times 100 in float is 30.000002.
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{warn, heat},
                                                 {warn, heat},
                                                 {warn, "device " + id + " overloaded css 96%  mss 30.000002%"},
                                                 {err, id + " watchdog"}}));
}

} // namespace
} // namespace kx::test
