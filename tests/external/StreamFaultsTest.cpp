// What a box says and sends when its camera's streams fail, through the host on simulated
// cameras in step mode: a dead pipeline, corrupt frames, an unplugged camera, and streams or
// a camera gone silent by the host's clock. The class is this binary's own instrumented code,
// so AddressSanitizer checks all of it.
#include "OpenBangFixture.h"
#include "pipeline_oneapi_tbb.h"
#include "media/FakeDecoder.h"
#include "support/TestClock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kx::test::OpenBang;
using kxhost::Event;
using kxhost::EventKind;
using enum kx::test::Outlet;

// A corrupt frame kills the pipeline: one report, then every bang says so; close and open
// bring the stream back.
TEST_F(OpenBang, ADeadPipelineIsReportedOnceAndReopeningRecovers)
{
    // The colour stage's own failure: its decoder fails, whatever the frame.
    auto camera = addCamera("oakdpro", kx::test::cameraId, "1.3",
                            [](daisim::DeviceSpec& s) { s.colorEncoding = daisim::ColorEncoding::Jpeg; });
    kx::test::FakeDecoder decoder;
    auto box = newBox("@depthmap 1 @colormap rgb @transcoder intelmedia");
    ASSERT_TRUE(box);
    sensor(box).settings.pipeline.makeDecoder = decoder.lender();
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    bangUntilMatrices(box, camera);

    const std::uint64_t from = recorder().lastSequence();
    decoder.failing = true;
    bangUntil(box, camera, [](const std::vector<Event>& events) {
        return count(errors(events), "Internal error pipeline dead") > 0;
    });
    decoder.failing = false;
    for (int i = 0; i < 3; ++i) {
        const auto events = stepAndBang(box, camera);
        EXPECT_EQ(errors(events), std::vector<std::string>{"Internal error pipeline dead"});
        EXPECT_TRUE(matrices(events).empty());
    }
    const auto all = recorder().eventsSince(from);
    EXPECT_EQ(count(errors(all), "Exception: "), 1u);
    EXPECT_EQ(count(errors(all), "decoder failed"), 1u);
    EXPECT_TRUE(posts(all, kxhost::PostLevel::warn).empty()) << "no frame of the camera's was malformed";

    EXPECT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
    EXPECT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    const auto events = bangUntilMatrices(box, camera);
    EXPECT_EQ(matrixOutlets(events), (std::vector<int>{colorOut, depthOut}));
    EXPECT_TRUE(errors(events).empty());
}

// The tick a set was made at, from the tag the camera writes into row 0 of its pictures: the
// infrared matrix carries the camera's 8-bit picture unchanged.
std::uint64_t tickOf(const Event& matrix)
{
    std::uint64_t tick = 0;
    for (int i = 0; i < 16; ++i)
        tick = (tick << 4) | ((static_cast<unsigned>(matrix.matrix->bytes.at(i)) + 8) / 17);
    return tick;
}

// Corrupts the camera's frames on the stream from the next tick until the box's pipeline has
// given up a set for it, then steps and bangs until the box sends a set made after them:
// every event meanwhile. Checks that no set of the corrupt ticks was sent.
std::vector<Event> corruptAndStreamOn(kxhost::Box& box, daisim::DeviceHandle& camera, const std::string& stream,
                                      daisim::FrameFault::Kind kind)
{
    const auto givenUp = [&] { return kx::test::sensorOf(box).pipeline->setsGivenUp(); };
    const std::uint64_t before = givenUp();
    const std::uint64_t first = camera.nextTick().value();
    camera.updateFaults([&](daisim::Faults& f) { f.frames = {{stream, kind, static_cast<std::int64_t>(first), {}}}; });
    std::optional<std::uint64_t> end;
    std::vector<Event> events;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        const std::uint64_t from = kxhost::recorder().lastSequence();
        camera.step(1);
        camera.drain();
        box.sendText("bang");
        if (!end && givenUp() > before) {
            // Sets already admitted are still on their way; every tick from here on is good.
            camera.setFaults({});
            end = camera.nextTick().value();
        }
        // Read as they come: the recorder keeps the pixels of the latest matrices only.
        const auto bang = kxhost::recorder().eventsSince(from);
        events.insert(events.end(), bang.begin(), bang.end());
        bool after = false;
        for (const auto& e : bang) {
            if (e.kind == EventKind::post && e.level == kxhost::PostLevel::error) {
                ADD_FAILURE() << "the box said: " << e.text;
                return events;
            }
            if (e.kind != EventKind::outlet || e.selector != "jit_matrix" || e.outlet != irOut)
                continue;
            const std::uint64_t tick = tickOf(e);
            EXPECT_FALSE(tick >= first && (!end || tick < *end)) << "the set of a corrupt tick was sent";
            after = after || (end && tick >= *end);
        }
        if (after)
            return events;
        std::this_thread::yield();
    }
    ADD_FAILURE() << "no set after the corrupt frames before the deadline";
    return events;
}

const std::string taggedBox = "@depthmap 1 @colormap rgb @irmap 1 @irtype char";

// A corrupt frame, of each kind the camera's link makes, on each stream: the box says so
// once, naming the stream and the fault, gives up that frame's set and sends the next good
// set on a later bang; nothing is said as an error, the pipeline stays alive.
TEST_F(OpenBang, ACorruptFrameCostsItsSetAlone)
{
    using Kind = daisim::FrameFault::Kind;
    const std::string size = "device image does not have size needed to satisfy OpenCV; ";
    const std::string noSize = "ImgFrame metadata not valid (width or height <= 0)";
    struct Row {
        const char* stream;
        Kind kind;
        std::string warning;
    };
    const Row rows[] = {
        {"depth", Kind::ZeroWidth, "Malformed depth frame: " + noSize},
        {"depth", Kind::OneByteShort, "Malformed depth frame: " + size + "expected 512000, actual 511999"},
        {"depth", Kind::Bitstream, "Malformed depth frame: device image of type BITSTREAM is not RAW16 depth"},
        {"color", Kind::ZeroWidth, "Malformed color frame: " + noSize},
        {"color", Kind::OneByteShort, "Malformed color frame: " + size + "expected 3110400, actual 3110399"},
        {"color", Kind::Bitstream, "Malformed color frame: device image of type BITSTREAM has no known pixel format"},
        {"rectifiedRight", Kind::ZeroWidth, "Malformed infrared frame: " + noSize},
        {"rectifiedRight", Kind::OneByteShort, "Malformed infrared frame: " + size + "expected 256000, actual 255999"},
        {"rectifiedRight", Kind::Bitstream,
         "Malformed infrared frame: device image of type BITSTREAM has no known pixel format"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.warning);
        auto camera = addCamera("oakdpro", kx::test::cameraId, "1.3", [](daisim::DeviceSpec& s) { s.frameTag = true; });
        auto box = newBox(taggedBox);
        ASSERT_TRUE(box);
        ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
        bangUntilMatrices(box, camera);

        const auto events = corruptAndStreamOn(box, camera, row.stream, row.kind);
        EXPECT_EQ(posts(events, kxhost::PostLevel::warn), std::vector<std::string>{row.warning + "\n"});
        EXPECT_TRUE(errors(events).empty());
        box.free();
        daisim::registry().clear();
    }
}

// The warning comes once per stream and open, however often the stream's frames are corrupt;
// each open says it again.
TEST_F(OpenBang, ACorruptStreamIsSaidOncePerOpen)
{
    using Kind = daisim::FrameFault::Kind;
    auto camera = addCamera("oakdpro", kx::test::cameraId, "1.3", [](daisim::DeviceSpec& s) { s.frameTag = true; });
    auto box = newBox(taggedBox);
    ASSERT_TRUE(box);
    const std::string depth = "Malformed depth frame: device image of type BITSTREAM is not RAW16 depth\n";
    const std::string color = "Malformed color frame: device image of type BITSTREAM has no known pixel format\n";
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
        bangUntilMatrices(box, camera);
        std::vector<std::string> warned;
        for (const char* stream : {"depth", "color", "depth"}) {
            const auto events = corruptAndStreamOn(box, camera, stream, Kind::Bitstream);
            const auto said = posts(events, kxhost::PostLevel::warn);
            warned.insert(warned.end(), said.begin(), said.end());
            EXPECT_TRUE(errors(events).empty());
        }
        EXPECT_EQ(warned, (std::vector<std::string>{depth, color}));
        ASSERT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
    }
}

// An unplugged camera is said once per open, as an error naming it, however often the
// patch bangs; the bangs go on sending the last set, and closing and opening connect again.
TEST_F(OpenBang, AnUnpluggedCameraIsSaidOncePerOpen)
{
    auto camera = addCamera();
    auto box = newBox("@depthmap 1");
    ASSERT_TRUE(box);
    const std::string lost = "Sensor " + kx::test::cameraId + " is disconnected; close and open to connect again\n";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The camera comes back on the bus at once; the open that finds it again may follow it.
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (replies(answer(box, "open")) != std::vector<std::string>{reply("open 1")} &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ASSERT_TRUE(sensor(box).isOpen());
        bangUntilMatrices(box, camera);
        EXPECT_TRUE(errors(stepAndBang(box, camera)).empty()) << "nothing is said while it streams";

        camera.disconnect(0ms);
        const std::uint64_t from = recorder().lastSequence();
        for (int i = 0; i < 10; ++i) {
            const auto events = answer(box, "bang");
            EXPECT_EQ(matrixOutlets(events), std::vector<int>{depthOut}) << "bang " << i;
        }
        const auto events = recorder().eventsSince(from);
        EXPECT_EQ(errors(events), std::vector<std::string>{lost});
        EXPECT_TRUE(posts(events, kxhost::PostLevel::warn).empty());
        ASSERT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
    }
}

// The clock the box times silence by, moved by the tests along with the camera's ticks.
class SilentCamera : public OpenBang {
protected:
    static constexpr std::chrono::nanoseconds tickPeriod{1000000000 / 30};

    // A box for `arguments` that reads the test's clock.
    kxhost::Box newTimedBox(const std::string& arguments)
    {
        auto box = newBox(arguments);
        if (box)
            sensor(box).oak.clock = clock.function();
        return box;
    }

    // `ticks` ticks of the camera while the host's clock moves as far, delivered, then one
    // bang: that bang's events.
    std::vector<Event> tickAndBang(kxhost::Box& box, daisim::DeviceHandle& camera, int ticks = 1)
    {
        clock.advance(ticks * tickPeriod);
        camera.step(ticks);
        EXPECT_TRUE(camera.drain());
        return answer(box, "bang");
    }

    // A camera armed with `faults` and a box for `arguments` that opens it, then the camera's
    // ticks up to `ticks`, `perBang` at a time, each batch followed by a bang: every event
    // after the open. Box and camera go afterwards.
    std::vector<Event> openAndStream(const std::string& arguments, const daisim::Faults& faults, std::int64_t ticks,
                                     int perBang)
    {
        auto camera = addCamera();
        auto box = newTimedBox(arguments);
        camera.setFaults(faults);
        if (!box || replies(answer(box, "open")) != std::vector<std::string>{reply("open 1")}) {
            ADD_FAILURE() << "the box did not open";
            return {};
        }
        const std::uint64_t from = recorder().lastSequence();
        while (camera.nextTick().value_or(0) < ticks)
            tickAndBang(box, camera, perBang);
        auto events = recorder().eventsSince(from);
        box.free();
        daisim::registry().clear();
        return events;
    }

    // The streams the started graph sends to the host.
    static std::vector<std::string> outputStreams(const daisim::DeviceHandle& camera)
    {
        std::vector<std::string> names;
        const nlohmann::json graph = camera.lastGraph();
        for (const auto& node : graph.at("nodes"))
            if (node.at("type") == "XLinkOut")
                names.push_back(node.at("properties").at("streamName").get<std::string>());
        return names;
    }

    static std::string warning(const std::string& text) { return "Sensor " + kx::test::cameraId + " " + text + "\n"; }

    kx::test::TestClock clock;
};

// A chosen stream that sends nothing for more than a second is warned of once, and again
// only after it came back and stopped again; nothing is said while every stream flows. The
// device reports on itself every five seconds (every 150 ticks), which nothing waits for.
TEST_F(SilentCamera, ASilentStreamIsWarnedOfOnceUntilItSendsAgain)
{
    const std::string silent = warning("has sent no depth frames for over a second");
    struct Row {
        const char* name;
        std::vector<daisim::FrameFault> faults;
        std::vector<std::string> warnings;
    };
    const std::vector<Row> rows{
        {"every stream flows", {}, {}},
        {"stopped, back, stopped for good",
         {{"depth", daisim::FrameFault::Kind::Drop, 40, 160}, {"depth", daisim::FrameFault::Kind::Drop, 400, std::nullopt}},
         {silent, silent}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        daisim::Faults faults;
        faults.frames = row.faults;
        const auto events = openAndStream("@depthmap 1", faults, 700, 10);
        EXPECT_EQ(posts(events, kxhost::PostLevel::warn), row.warnings);
        EXPECT_TRUE(errors(events).empty());
        EXPECT_FALSE(matrices(events).empty());
    }
}

// One stream of several stops: the Sync holds back every set, but the warning names that
// stream alone, a second after its last frame by the host's clock, long before the
// device's next report on itself.
TEST_F(SilentCamera, AStreamThatStopsAmongSeveralIsNamedAloneWithinASecond)
{
    auto camera = addCamera();
    auto box = newTimedBox("@depthmap 1 @colormap argb @irmap 1");
    ASSERT_TRUE(box);
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    while (matrices(tickAndBang(box, camera)).empty())
        ASSERT_LT(camera.nextTick().value_or(0), 60) << "no set came";
    const std::int64_t stop = *camera.nextTick() + 5;
    ASSERT_LT(stop + 45, 150) << "the device's next report comes after the window";
    camera.updateFaults([&](daisim::Faults& f) {
        f.frames.push_back({"color", daisim::FrameFault::Kind::Drop, stop, std::nullopt});
    });
    std::vector<std::pair<std::int64_t, std::string>> said;
    while (*camera.nextTick() < stop + 45) {
        const auto events = tickAndBang(box, camera);
        for (const auto& text : posts(events, kxhost::PostLevel::warn))
            said.emplace_back(*camera.nextTick() - 1, text);
        EXPECT_TRUE(errors(events).empty());
    }
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].second, warning("has sent no color frames for over a second"));
    // Colour's last frame came at tick stop - 1 (3 ms late): more than a second later is tick
    // stop + 30; a few ticks more is still about a second.
    EXPECT_GE(said[0].first, stop + 29);
    EXPECT_LE(said[0].first, stop + 33);
}

// The camera's time stamps jump on one stream while every stream delivers: nothing is said,
// as the box times each stream by when its own frames reach the host. Its sets come 2 s
// late, or never while the frames' stamps come: that is said once, as lateness.
TEST_F(SilentCamera, StampJumpsAreNothingAndLateSetsAreSaidOnce)
{
    using Kind = daisim::TimestampFault::Kind;
    const std::string late = "Sets from " + kx::test::cameraId + " are over 1 s late\n";
    struct Row {
        std::string name;
        daisim::Faults faults;
        std::vector<std::string> warnings;
        bool setsCome = true;
    };
    std::vector<Row> rows;
    for (const char* stream : {"depthStamps", "colorStamps", "irStamps", "sysinfo"})
        for (const auto jump : {5s, -5s}) {
            Row row{std::string(stream) + (jump > 0s ? " +5 s" : " -5 s"), {}, {}};
            row.faults.timestamps = {{stream, Kind::Jump, 0, jump}};
            rows.push_back(row);
        }
    Row delayed{"sets 2 s late", {}, {late}};
    delayed.faults.delivery = {{"sync", 2000ms, 0}};
    rows.push_back(delayed);
    Row never{"sets never come", {}, {late}, false};
    never.faults.stalls = {{"sync", 0, 60s}};
    rows.push_back(never);

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Ten seconds of the camera, a bang every tenth of a second.
        const auto events = openAndStream("@depthmap 1 @colormap argb @irmap 1", row.faults, 300, 3);
        EXPECT_EQ(posts(events, kxhost::PostLevel::warn), row.warnings);
        EXPECT_TRUE(errors(events).empty());
        EXPECT_EQ(matrices(events).empty(), !row.setsCome);
    }
}

// The camera's sets come 2 s late for five seconds, then on time again: the late sets still
// on their way arrive among the on-time ones for two seconds, and none of them is said again.
TEST_F(SilentCamera, LateSetsAreSaidOnceThoughLateOnesStillArriveAfterTheDelayEnds)
{
    auto camera = addCamera();
    auto box = newTimedBox("@depthmap 1 @colormap argb");
    ASSERT_TRUE(box);
    daisim::Faults faults;
    faults.delivery = {{"sync", 2000ms, 0}};
    camera.setFaults(faults);
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    std::vector<std::string> said;
    std::size_t matricesAfter = 0;
    while (camera.nextTick().value_or(0) < 300) {
        if (camera.nextTick().value_or(0) == 150)
            camera.updateFaults([](daisim::Faults& f) { f.delivery.clear(); });
        const auto events = tickAndBang(box, camera, 3);
        for (const auto& text : posts(events, kxhost::PostLevel::warn))
            said.push_back(text);
        EXPECT_TRUE(errors(events).empty());
        if (camera.nextTick().value_or(0) > 240)
            matricesAfter += matrices(events).size();
    }
    EXPECT_EQ(said, std::vector<std::string>{"Sets from " + kx::test::cameraId + " are over 1 s late\n"});
    EXPECT_GT(matricesAfter, 0u) << "on time again";
}

// The host itself stops for three seconds (neither the Max thread nor the camera library's
// threads run) while the camera goes on: the first bang after finds no stream silent, as
// none could be heard meanwhile. A stream that stopped meanwhile is said about a second
// after the host is back.
TEST_F(SilentCamera, NoStreamIsSilentBecauseTheHostWasAway)
{
    auto camera = addCamera();
    auto box = newTimedBox("@depthmap 1 @colormap argb");
    ASSERT_TRUE(box);
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    while (matrices(tickAndBang(box, camera)).empty())
        ASSERT_LT(camera.nextTick().value_or(0), 60) << "no set came";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // In the second round colour stops as the host does.
        if (round == 1) {
            const std::int64_t from = *camera.nextTick();
            camera.updateFaults([&](daisim::Faults& f) {
                f.frames.push_back({"color", daisim::FrameFault::Kind::Drop, from, std::nullopt});
            });
        }
        clock.advance(3s);
        const auto start = clock.now();
        const auto back = answer(box, "bang");
        EXPECT_TRUE(posts(back, kxhost::PostLevel::warn).empty());
        EXPECT_TRUE(errors(back).empty());
        // What the camera made meanwhile reaches the host at once.
        camera.step(90);
        EXPECT_TRUE(camera.drain());
        std::vector<std::pair<std::chrono::nanoseconds, std::string>> said;
        while (clock.now() - start < 2s) {
            const auto events = tickAndBang(box, camera);
            for (const auto& text : posts(events, kxhost::PostLevel::warn))
                said.emplace_back(clock.now() - start, text);
            EXPECT_TRUE(errors(events).empty());
        }
        if (round == 0) {
            EXPECT_TRUE(said.empty());
        } else {
            ASSERT_EQ(said.size(), 1u);
            EXPECT_EQ(said[0].second, warning("has sent no color frames for over a second"));
            EXPECT_GT(said[0].first, 1s);
            EXPECT_LE(said[0].first, 1s + 100ms);
        }
    }
}

// A camera that sends nothing at all, link up (every stream it sends on stalled): its
// streams are said after a second, the camera after six, each once however long it lasts,
// and again only after it sent again and fell silent again.
TEST_F(SilentCamera, ACameraThatSendsNothingIsWarnedOfOnceUntilItSendsAgain)
{
    auto camera = addCamera();
    auto box = newTimedBox("@depthmap 1 @colormap argb");
    ASSERT_TRUE(box);
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    while (matrices(tickAndBang(box, camera)).empty())
        ASSERT_LT(camera.nextTick().value_or(0), 60) << "no set came";
    const auto streams = outputStreams(camera);
    for (const char* stream : {"sync", "sysinfo"})
        ASSERT_NE(std::find(streams.begin(), streams.end(), stream), streams.end()) << stream;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::int64_t from = *camera.nextTick();
        const auto start = clock.now();
        camera.updateFaults([&](daisim::Faults& f) {
            for (const auto& stream : streams)
                f.stalls.push_back({stream, from, 9s});
        });
        // Silent for nine seconds on both clocks, then two more seconds of streaming.
        std::vector<std::pair<std::chrono::nanoseconds, std::string>> said;
        std::size_t matricesAfter = 0;
        while (clock.now() - start < 11s) {
            const auto events = tickAndBang(box, camera, 3);
            for (const auto& text : posts(events, kxhost::PostLevel::warn))
                said.emplace_back(clock.now() - start, text);
            EXPECT_TRUE(errors(events).empty());
            if (clock.now() - start > 9s + 100ms)
                matricesAfter += matrices(events).size();
        }
        ASSERT_EQ(said.size(), 2u);
        EXPECT_EQ(said[0].second, warning("has sent no depth, color frames for over a second"));
        // The last frames came as the stall began, a tick's phase before its first tick.
        EXPECT_GT(said[0].first, 900ms);
        EXPECT_LE(said[0].first, 1s + 200ms);
        EXPECT_EQ(said[1].second, warning("has sent nothing for over 6 seconds"));
        EXPECT_GT(said[1].first, 6s);
        EXPECT_LE(said[1].first, 6s + 200ms);
        EXPECT_GT(matricesAfter, 0u) << "streaming again";
    }
}

} // namespace
