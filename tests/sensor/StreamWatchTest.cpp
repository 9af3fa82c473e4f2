// Which chosen streams went silent, whether the device did and whether its sets come late,
// all by the host's clock (the test's), each said once until it is over; the device's own
// time stamps judge nothing. First the rules, told what arrived when; then a camera's
// messages through the device callbacks, with their stamps jumping and their sets delayed;
// then the same watch fed by the library's threads while the Max thread asks it.
#include "sensor/DeviceCallbacks.h"
#include "sensor/StreamWatch.h"
#include "support/TestClock.h"

#include "depthai/pipeline/datatype/ImgFrame.hpp"
#include "depthai/pipeline/datatype/MessageGroup.hpp"
#include "depthai/pipeline/datatype/SystemInformation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kx::Sensor::StreamWatch;
using kx::media::FrameType;
using ms = std::chrono::milliseconds;
using Said = std::vector<std::string>;

const FrameType depth = FrameType::depth;
const FrameType color = FrameType::color;
const FrameType ir = FrameType::ir;
const FrameType none = FrameType::none;

// What a look found, as short texts: "silent depth, color", "sent nothing", "late 2 s".
Said texts(const StreamWatch::Findings& found)
{
    Said said;
    if (found.silent != none)
        said.push_back("silent " + kx::Sensor::streamNames(found.silent));
    if (found.sentNothing)
        said.emplace_back("sent nothing");
    if (found.setsLate.count() != 0)
        said.push_back("late " + std::to_string(found.setsLate.count()) + " s");
    return said;
}

// One thing that reached the host at a host time, or a look by the Max thread and what it
// should find. A set holds one frame of each of its streams, all numbered `sequence`.
struct Step {
    enum { set, stamp, heard, look } kind;
    FrameType streams;
    std::int64_t sequence;
    ms host;
    Said expected;
};

Step setOf(FrameType streams, std::int64_t sequence, ms host) { return {Step::set, streams, sequence, host, {}}; }
Step stampOf(FrameType stream, std::int64_t sequence, ms host) { return {Step::stamp, stream, sequence, host, {}}; }
Step heardAt(ms host) { return {Step::heard, none, 0, host, {}}; }
Step look(ms host, Said expected = {}) { return {Step::look, none, 0, host, std::move(expected)}; }

// Sets and the stamps of their frames of `streams`, numbered from `first`, every 100 ms from
// `from` to `to`, the sets `late` after their stamps.
std::vector<Step> flow(FrameType streams, ms from, ms to, std::int64_t first = 0, ms late = 0ms)
{
    std::vector<Step> steps;
    std::int64_t sequence = first;
    for (ms t = from; t <= to; t += 100ms, ++sequence) {
        for (const FrameType& stream : {depth, color, ir})
            if (streams.any(stream))
                steps.push_back(stampOf(stream, sequence, t));
        if (sequence - late / 100ms >= 0)
            steps.push_back(setOf(streams, sequence - late / 100ms, t));
    }
    return steps;
}

// Stamps alone, as `flow` sends them.
std::vector<Step> stampsOnly(FrameType streams, ms from, ms to, std::int64_t first = 0)
{
    std::vector<Step> steps;
    std::int64_t sequence = first;
    for (ms t = from; t <= to; t += 100ms, ++sequence)
        for (const FrameType& stream : {depth, color, ir})
            if (streams.any(stream))
                steps.push_back(stampOf(stream, sequence, t));
    return steps;
}

// Sets alone, numbered from `first`, every 100 ms from `from` to `to`: those still on their
// way when a delay ended, whose stamps came long before.
std::vector<Step> setsOnly(FrameType streams, ms from, ms to, std::int64_t first)
{
    std::vector<Step> steps;
    std::int64_t sequence = first;
    for (ms t = from; t <= to; t += 100ms, ++sequence)
        steps.push_back(setOf(streams, sequence, t));
    return steps;
}

// Looks every 100 ms from `from` to `to` that find nothing.
std::vector<Step> quietLooks(ms from, ms to)
{
    std::vector<Step> steps;
    for (ms t = from; t <= to; t += 100ms)
        steps.push_back(look(t));
    return steps;
}

// The steps of several lists, in host-time order (a list's own order kept on ties).
std::vector<Step> merged(std::initializer_list<std::vector<Step>> lists)
{
    std::vector<Step> all;
    for (const auto& list : lists)
        all.insert(all.end(), list.begin(), list.end());
    std::stable_sort(all.begin(), all.end(), [](const Step& a, const Step& b) { return a.host < b.host; });
    return all;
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
        std::vector<StreamWatch::Frame> frames;
        for (const FrameType& stream : {depth, color, ir})
            if (step.streams.any(stream))
                frames.push_back({stream, step.sequence});
        if (step.kind == Step::set)
            watch.arrived(frames);
        else if (step.kind == Step::stamp)
            watch.made(frames.at(0));
        else if (step.kind == Step::heard)
            watch.heard();
        else
            EXPECT_EQ(texts(watch.look()), step.expected) << "look at " << step.host.count() << " ms, step " << i;
    }
}

TEST(StreamWatch, SaysEachSilentStreamOnceUntilItSendsAgain)
{
    const Case cases[] = {
        {"nothing heard yet", depth | color, {look(0ms)}},
        {"all flow", depth | color, merged({flow(depth | color, 0ms, 3000ms), quietLooks(0ms, 3000ms)})},
        {"exactly a second is not yet silence", depth,
         {setOf(depth, 0, 0ms), look(1000ms), look(1001ms, {"silent depth"})}},
        {"once, however often asked", depth | color,
         {setOf(depth | color, 0, 0ms), setOf(color, 1, 900ms), setOf(color, 2, 1500ms),
          look(1500ms, {"silent depth"}), look(1500ms), setOf(color, 3, 2400ms), look(2400ms)}},
        {"back and stopped again", depth | color,
         {setOf(depth | color, 0, 0ms), setOf(color, 1, 900ms), look(1100ms, {"silent depth"}),
          setOf(depth | color, 2, 1200ms), look(1200ms), setOf(color, 3, 2000ms), look(2000ms),
          look(2201ms, {"silent depth"})}},
        {"a stamp keeps a stream from silence", depth | color,
         {setOf(depth | color, 0, 0ms), stampOf(depth, 1, 800ms), setOf(color, 1, 800ms),
          stampOf(depth, 2, 1600ms), setOf(color, 2, 1600ms), look(1700ms)}},
        {"a stamp is the stream sending again", depth,
         {setOf(depth, 0, 0ms), look(1001ms, {"silent depth"}), stampOf(depth, 1, 1500ms), look(2000ms),
          look(2501ms, {"silent depth"})}},
        {"never sent: timed from the first frame of any stream, not the first heartbeat", depth | ir,
         {heardAt(0ms), setOf(depth, 0, 600ms), setOf(depth, 1, 1400ms), look(1400ms), setOf(depth, 2, 1601ms),
          look(1601ms, {"silent infrared"})}},
        {"streams not watched are not said", depth,
         {setOf(depth, 0, 0ms), setOf(color, 0, 0ms), setOf(depth, 1, 900ms), look(1500ms)}},
        {"streams that stop together are named together", depth | color,
         {setOf(depth, 0, 0ms), setOf(color, 0, 3ms), look(1001ms, {"silent depth, color"})}},
        {"a stream that stops alone among others is named alone", depth | color | ir,
         merged({flow(depth | ir, 0ms, 2000ms), {stampOf(color, 0, 0ms), setOf(color, 0, 0ms)},
                 {look(1000ms), look(1100ms, {"silent color"}), look(2000ms)}})},
    };
    for (const auto& c : cases)
        run(c);
}

// The device: said once nothing came for longer than its silence, and again only after it
// sent. A device heard from that never sends a frame has its streams said as well.
// The patch looks every tenth of a second.
TEST(StreamWatch, SaysASilentDeviceOnceUntilItSendsAgain)
{
    const Case cases[] = {
        {"a camera that goes quiet: streams first, then the camera, each once", depth | color,
         merged({{setOf(depth | color, 0, 0ms)}, quietLooks(0ms, 1000ms), {look(1001ms, {"silent depth, color"})},
                 quietLooks(1100ms, 6000ms), {look(6001ms, {"sent nothing"})}, quietLooks(6100ms, 9000ms),
                 {heardAt(9000ms), look(9000ms)}, quietLooks(9100ms, 15000ms), {look(15001ms, {"sent nothing"})}})},
        {"a camera that still reports is never silent", depth,
         merged({{setOf(depth, 0, 0ms)}, quietLooks(0ms, 1000ms), {look(1001ms, {"silent depth"})},
                 quietLooks(1100ms, 15000ms), {heardAt(5000ms), heardAt(10000ms)}})},
        {"a camera that never sends: timed from the first look", depth,
         merged({quietLooks(100ms, 6100ms), {look(6101ms, {"sent nothing"})}, quietLooks(6200ms, 20000ms)})},
        {"a camera that only reports: its streams said once it reported for longer than its silence",
         depth | color,
         merged({{heardAt(0ms)}, quietLooks(0ms, 6000ms), {heardAt(5000ms), look(6001ms, {"silent depth, color"})},
                 quietLooks(6100ms, 15000ms), {heardAt(10000ms)}})},
    };
    for (const auto& c : cases)
        run(c);
}

// A look that comes over a second after the one before finds that the host itself was away
// (the process stopped, or the machine too busy to run it): nothing could be heard meanwhile,
// so no stream is silent until the streams had a second after that look to deliver, nor the
// device until it had its six. Looks over a second apart, each as far as the one before (give
// or take a quarter of it, and at least half a second), are a patch that looks seldom: they
// judge from the first of them, so such a patch hears of silence from its second look on; one
// later than that is a host away.
TEST(StreamWatch, JudgesNothingSilentUntilTheStreamsHadTheirTimeAfterTheHostWasAway)
{
    const Case cases[] = {
        {"away 3 s, the streams deliver again at once", depth | color,
         merged({flow(depth | color, 0ms, 1000ms), quietLooks(0ms, 1000ms), {look(4000ms)},
                 flow(depth | color, 4000ms, 6000ms, 40), quietLooks(4100ms, 6000ms)})},
        {"away 3 s, streams that still send nothing are said a second later", depth | color,
         merged({flow(depth | color, 0ms, 1000ms), quietLooks(0ms, 1000ms), quietLooks(4000ms, 5000ms),
                 {look(5001ms, {"silent depth, color"})}})},
        {"away 7 s, the device too is judged from the look that found it", depth,
         merged({{setOf(depth, 0, 0ms), look(0ms), look(7000ms), look(8000ms), look(8001ms, {"silent depth"})},
                 quietLooks(8100ms, 13000ms), {look(13001ms, {"sent nothing"})}})},
        {"a patch that looks every two seconds", depth | color,
         merged({flow(depth, 0ms, 7000ms), flow(color, 0ms, 1000ms),
                 {look(1000ms), look(3000ms), look(5000ms, {"silent color"}), look(7000ms)}})},
        {"a host that stalls 0.9 s, then 1.2 s, the streams delivering after each look", depth | color,
         merged({flow(depth | color, 0ms, 1000ms), quietLooks(0ms, 1000ms), {look(1900ms)},
                 flow(depth | color, 1900ms, 1900ms, 19), {look(3100ms)}, flow(depth | color, 3100ms, 4000ms, 31),
                 quietLooks(3200ms, 4000ms)})},
        {"a patch that looks every 1.5 s, its host away 3 s, the streams deliver again after the look", depth | color,
         merged({flow(depth | color, 0ms, 3000ms), {look(0ms), look(1500ms), look(3000ms), look(6000ms)},
                 flow(depth | color, 6000ms, 9000ms, 60), {look(7500ms), look(9000ms)}})},
        {"the same, its looks a little uneven", depth | color,
         merged({flow(depth | color, 0ms, 3100ms), {look(0ms), look(1500ms), look(3100ms), look(6100ms)},
                 flow(depth | color, 6100ms, 9000ms, 61), {look(7500ms), look(9000ms)}})},
        {"a patch that looks every 1.5 s, its host away 3 s, streams that still send nothing", depth | color,
         merged({flow(depth | color, 0ms, 3000ms), {look(0ms), look(1500ms), look(3000ms), look(6000ms)},
                 {look(7500ms, {"silent depth, color"}), look(9000ms)}})},
        {"a patch that looks every 1.5 s, a little unevenly, hears of a stream that stops", depth | color,
         merged({flow(depth, 0ms, 9000ms), flow(color, 0ms, 3000ms),
                 {look(0ms), look(1500ms), look(3000ms), look(4600ms, {"silent color"}), look(6000ms),
                  look(7600ms), look(9000ms)}})},
        {"a patch that looks every 5 s, a second unevenly, hears of a stream that stops", depth | color,
         merged({flow(depth, 0ms, 11000ms), flow(color, 0ms, 4000ms),
                 {look(0ms), look(5000ms), look(11000ms, {"silent color"})}})},
        {"the same, its host away 5 s from 3 s after its second look", depth | color,
         merged({flow(depth | color, 0ms, 8000ms), {look(0ms), look(5000ms), look(13000ms)},
                 flow(depth | color, 13000ms, 14000ms, 130)})},
    };
    for (const auto& c : cases)
        run(c);
}

// Sets that come more than a second after their frames' stamps, or not at all while the
// stamps keep coming, are late: said once, and again only after sets came on time for
// longer than a second.
TEST(StreamWatch, SaysLateSetsOnceUntilTheyComeOnTimeForASecond)
{
    const Case cases[] = {
        {"a set exactly a second after its stamp is on time; one later is late", depth,
         {stampOf(depth, 5, 0ms), setOf(depth, 3, 500ms), setOf(depth, 4, 1000ms), look(1000ms),
          setOf(depth, 5, 1001ms), look(1001ms, {"late 1 s"})}},
        {"one set on time is not enough to say late sets again", depth,
         {stampOf(depth, 5, 0ms), setOf(depth, 5, 1500ms), look(1500ms, {"late 1 s"}), stampOf(depth, 6, 1600ms),
          setOf(depth, 6, 2700ms), look(2700ms), setOf(depth, 7, 2800ms), stampOf(depth, 8, 2800ms),
          setOf(depth, 8, 3900ms), look(3900ms)}},
        {"said again once sets came on time for longer than a second", depth,
         merged({{stampOf(depth, 5, 0ms), setOf(depth, 5, 1500ms), look(1500ms, {"late 1 s"})},
                 // On time for exactly a second, then late again: not said.
                 flow(depth, 1600ms, 2600ms, 6), {stampOf(depth, 17, 2700ms), setOf(depth, 17, 3800ms), look(3800ms)},
                 // On time for longer, then late again: said.
                 flow(depth, 3900ms, 5000ms, 18),
                 {stampOf(depth, 30, 5100ms), setOf(depth, 30, 6200ms), look(6200ms, {"late 1 s"})}})},
        {"after a delay ends, the late sets still on their way behind on-time ones are not said again", depth | color,
         merged({flow(depth | color, 0ms, 3000ms, 0, 2000ms), flow(depth | color, 3100ms, 6000ms, 31),
                 setsOnly(depth | color, 3100ms, 5000ms, 11), quietLooks(0ms, 1000ms), {look(1100ms, {"late 1 s"})},
                 quietLooks(1200ms, 6000ms)})},
        {"the same with each late set ahead of the on-time one", depth | color,
         merged({flow(depth | color, 0ms, 3000ms, 0, 2000ms), setsOnly(depth | color, 3100ms, 5000ms, 11),
                 flow(depth | color, 3100ms, 6000ms, 31), quietLooks(0ms, 1000ms), {look(1100ms, {"late 1 s"})},
                 quietLooks(1200ms, 6000ms)})},
        {"whole seconds, counted from the earliest stamp of it or a later frame", depth,
         {stampOf(depth, 10, 0ms), stampOf(depth, 12, 100ms), setOf(depth, 9, 500ms), setOf(depth, 11, 2600ms),
          look(2600ms, {"late 2 s"})}},
        {"sets delayed 2 s: late once while no set came for a second, never again", depth | color,
         merged({flow(depth | color, 0ms, 10000ms, 0, 2000ms), quietLooks(0ms, 1000ms),
                 {look(1100ms, {"late 1 s"})}, quietLooks(1200ms, 10000ms)})},
        {"held back while every stamp flows: late at the set that ends the pause", depth | color,
         merged({flow(depth | color, 0ms, 1000ms), stampsOnly(depth | color, 1100ms, 2400ms, 11),
                 flow(depth | color, 2500ms, 2600ms, 25), {look(0ms), look(2500ms, {"late 1 s"})}})},
        {"a camera that sends stamps and never a set", depth | color,
         merged({stampsOnly(depth | color, 0ms, 10000ms), quietLooks(0ms, 1000ms), {look(1100ms, {"late 1 s"})},
                 quietLooks(1200ms, 10000ms)})},
        {"sets held back by a stream that stopped: that stream is silent, the sets not late", depth | color,
         merged({flow(depth | color, 0ms, 1000ms), stampsOnly(color, 1100ms, 3000ms, 11),
                 flow(depth | color, 3100ms, 4000ms, 31), quietLooks(0ms, 2000ms),
                 {look(2001ms, {"silent depth"})}, quietLooks(2100ms, 4000ms)})},
        {"stamps that come after their sets are not lateness", depth | color,
         merged({flow(depth | color, 0ms, 5000ms, 20, -2000ms), quietLooks(0ms, 5000ms)})},
        {"nothing watched: no sets, never late", none,
         merged({stampsOnly(depth | color, 0ms, 5000ms), quietLooks(0ms, 5000ms)})},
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

// A camera at 30 frames a second, its messages handed to the device callbacks as the
// library's threads hand them: each tick every running stream's stamp, then the Sync's set
// once every stream ran, delivered after `setDelay`; a report every five seconds, which
// carries no time stamp, as on the wire, while the frames carry the device's time since it
// booted. A patch looks at every tick. Any stream's time stamps may jump from the first
// second on; the reports', when jumping, are stamped.
struct Camera {
    const char* what;
    std::map<std::int32_t, ms> starts{};    // by stream: its first frame, when not at 0
    std::optional<ms> stopAt{};             // every stream stops
    bool reportsStop = false;               // and the reports with them
    std::string jumped{};                   // "depthStamps", "colorStamps", "irStamps", "sysinfo", "sync"
    std::chrono::nanoseconds jump{0};
    ms setDelay{0};                         // ms::max(): never
    ms length{10000};
    // What the looks found, each within [from, to] of the host's clock.
    struct Expected {
        std::string text;
        ms from;
        ms to;
    };
    std::vector<Expected> expected{};
};

constexpr std::chrono::nanoseconds tickPeriod{1000000000 / 30};
constexpr std::chrono::nanoseconds bootedAgo = 20s;
const FrameType cameraStreams = depth | color | ir;

std::string stampStreamOf(FrameType stream)
{
    return stream == depth ? "depthStamps" : stream == color ? "colorStamps" : "irStamps";
}

std::shared_ptr<dai::ImgFrame> frameAt(std::int64_t sequence, std::chrono::nanoseconds device)
{
    auto frame = std::make_shared<dai::ImgFrame>();
    frame->setSequenceNum(sequence);
    frame->setTimestampDevice(dai::TimePoint(device));
    return frame;
}

void stream(const Camera& camera)
{
    SCOPED_TRACE(camera.what);
    kx::test::TestClock clock;
    StreamWatch watch(cameraStreams, clock.function());
    kx::Sensor::DeviceFrameStore store("input ", cameraStreams);
    std::map<std::int32_t, std::int64_t> made;
    std::deque<std::pair<std::chrono::nanoseconds, std::shared_ptr<dai::MessageGroup>>> onTheWay;
    std::vector<std::pair<std::chrono::nanoseconds, std::string>> said;
    const auto jumpOf = [&](const std::string& stream, std::chrono::nanoseconds t) {
        return camera.jumped == stream && t >= 1s ? camera.jump : 0ns;
    };
    for (std::int64_t tick = 0; tick * tickPeriod <= camera.length; ++tick) {
        const std::chrono::nanoseconds t = tick * tickPeriod;
        clock.set(t);
        const bool stopped = camera.stopAt && t >= *camera.stopAt;
        const std::chrono::nanoseconds device = bootedAgo + t;
        if (tick % 150 == 0 && !(stopped && camera.reportsStop)) {
            auto report = std::make_shared<dai::SystemInformation>();
            if (camera.jumped == "sysinfo")
                report->setTimestampDevice(dai::TimePoint(device + jumpOf("sysinfo", t)));
            kx::Sensor::onDeviceMessage(watch, report);
        }
        auto group = std::make_shared<dai::MessageGroup>();
        group->setTimestampDevice(dai::TimePoint(device + jumpOf("sync", t)));
        for (const FrameType& s : {depth, color, ir}) {
            const auto start = camera.starts.find(s.value());
            if (stopped || (start != camera.starts.end() && t < start->second)) {
                group.reset();
                continue;
            }
            const std::int64_t sequence = made[s.value()]++;
            kx::Sensor::onFrameStamp(watch, s, frameAt(sequence, device + jumpOf(stampStreamOf(s), t)));
            if (group)
                group->add(std::string(1, static_cast<char>(s.value())), frameAt(sequence, device));
        }
        if (group && camera.setDelay != ms::max())
            onTheWay.emplace_back(t + camera.setDelay, group);
        while (!onTheWay.empty() && onTheWay.front().first <= t) {
            kx::Sensor::onSyncMessage(store, watch, onTheWay.front().second);
            onTheWay.pop_front();
            store.take();
        }
        for (const auto& text : texts(watch.look()))
            said.emplace_back(t, text);
    }
    ASSERT_EQ(said.size(), camera.expected.size());
    for (std::size_t i = 0; i < said.size(); ++i) {
        EXPECT_EQ(said[i].second, camera.expected[i].text);
        EXPECT_GE(said[i].first, camera.expected[i].from) << said[i].second;
        EXPECT_LE(said[i].first, camera.expected[i].to) << said[i].second;
    }
}

// Nothing is said while every stream delivers, whatever its stamps say; late sets are said
// once; streams and a camera that stop are said once, about a second (or six) after.
TEST(StreamWatch, JudgesACamerasMessagesByTheHostsClockAlone)
{
    std::vector<Camera> cameras{
        {.what = "every stream flows"},
        {.what = "a report before any frame, colour 300 ms after depth",
         .starts = {{depth.value(), 500ms}, {color.value(), 800ms}, {ir.value(), 500ms}}},
        {.what = "sets delayed 2 s", .setDelay = 2000ms, .expected = {{"late 1 s", 1000ms, 1100ms}}},
        {.what = "stamps and reports, never a set", .setDelay = ms::max(), .expected = {{"late 1 s", 1000ms, 1100ms}}},
        {.what = "every stream stops, the reports go on",
         .stopAt = 3000ms,
         .expected = {{"silent depth, color, infrared", 3966ms, 4100ms}}},
        {.what = "the camera stops",
         .stopAt = 3000ms,
         .reportsStop = true,
         .length = 12000ms,
         .expected = {{"silent depth, color, infrared", 3966ms, 4100ms}, {"sent nothing", 8966ms, 9100ms}}},
    };
    for (const char* jumped : {"depthStamps", "colorStamps", "irStamps", "sysinfo", "sync"})
        for (const auto jump : {5s, -5s})
            cameras.push_back({.what = "a stamp jump", .jumped = jumped, .jump = jump});
    for (const Camera& camera : cameras) {
        SCOPED_TRACE(camera.jumped + " " + std::to_string(std::chrono::duration<double>(camera.jump).count()) + " s");
        stream(camera);
    }
}

// The library's threads tell a watch of sets, stamps and heartbeats while the Max thread
// asks it: the stream that stops is said exactly once, the one that flows never, the sets
// never late; once the device says nothing for longer than its silence, that is said once.
TEST(StreamWatch, FedByTheLibrarysThreadsWhileAsked)
{
    kx::test::TestClock clock;
    StreamWatch watch(depth | color, clock.function());
    constexpr int frames = 300;
    std::atomic<int> setsDone{0};
    std::atomic<bool> fed{false};
    // The "sync" reader, the depth stamps' and the "sysinfo" reader, all while the clock
    // stands still.
    std::thread sync([&] {
        for (int i = 0; i < frames; ++i) {
            const StreamWatch::Frame set[] = {{depth, i}, {color, i}};
            watch.arrived(set);
        }
        ++setsDone;
    });
    std::thread depthStamps([&] {
        for (int i = 0; i < frames; ++i)
            watch.made({depth, i});
        ++setsDone;
    });
    std::thread sysinfo([&] {
        for (int i = 0; i < frames; ++i)
            watch.heard();
    });
    // The colour stamps go on, moving the clock 10 ms before each once the others are done,
    // with a look of the Max thread between moves, as at every bang: depth stops, colour
    // never does.
    std::atomic<int> looks{0};
    std::atomic<bool> lookedLast{false};
    std::thread colorStamps([&] {
        for (int i = 0; i < 3 * frames; ++i) {
            while (i >= frames && setsDone.load() < 2)
                std::this_thread::yield();
            if (i >= frames) {
                const int seen = looks.load();
                while (looks.load() == seen && !lookedLast.load())
                    std::this_thread::yield();
                clock.advance(10ms);
            }
            watch.made({color, i});
        }
        fed = true;
    });
    int depthSaid = 0;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        const bool last = fed.load();
        const StreamWatch::Findings found = watch.look();
        ++looks;
        EXPECT_FALSE(found.silent.any(color));
        EXPECT_FALSE(found.sentNothing);
        EXPECT_EQ(found.setsLate.count(), 0);
        depthSaid += found.silent.any(depth) ? 1 : 0;
        if (last)
            break;
        std::this_thread::yield();
    }
    lookedLast = true;
    sync.join();
    depthStamps.join();
    sysinfo.join();
    colorStamps.join();
    depthSaid += watch.look().silent.any(depth) ? 1 : 0;
    EXPECT_EQ(depthSaid, 1);

    // Then the device goes quiet, by the host's clock, while the Max thread looks on.
    int quiet = 0;
    FrameType silent = none;
    for (ms waited = 0ms; waited <= StreamWatch::deviceSilence + 100ms; waited += 100ms) {
        clock.advance(100ms);
        const StreamWatch::Findings found = watch.look();
        quiet += found.sentNothing ? 1 : 0;
        silent |= found.silent;
    }
    EXPECT_EQ(quiet, 1);
    EXPECT_EQ(silent, color) << "colour, which flowed, is now silent too";
}

} // namespace
