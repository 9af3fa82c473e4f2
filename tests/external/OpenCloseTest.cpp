// What open and close answer through the host on simulated cameras in step mode: every way
// open fails or opens, the camera it finds and names, a profile kept from another product,
// no camera at all, a failed close, the accelerometer while open, and a box freed while open.
// The class is this binary's own instrumented code, so AddressSanitizer checks all of it.
#include "OpenBangFixture.h"
#include "media/OclContexts.h"
#include "utility/RuntimeLibraries.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kx::test::OpenBang;

const std::string secondId = "0000000000000000B2";

// A close that fails is reported, whether the close message or freeing the box closes the
// sensor, and the camera is stopped all the same. Closing fails here because the object's
// OpenCL entry is gone before it.
TEST_F(OpenBang, AFailedCloseIsReported)
{
    struct Row {
        const char* how;
        std::function<std::vector<Event>(kxhost::Box&)> close;
        std::vector<std::string> replies;
    };
    const std::vector<Row> rows{
        {"close", [](kxhost::Box& box) { return answer(box, "close"); }, {reply("close 1")}},
        {"freeing the box",
         [](kxhost::Box& box) {
             const std::uint64_t from = recorder().lastSequence();
             box.free();
             return recorder().eventsSince(from);
         },
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        auto camera = addCamera();
        auto box = newBox("@depthmap 1");
        ASSERT_TRUE(box);
        ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
        kx::media::ocl_registry_remove(sensor(box).openclEntry.key());
        const auto events = row.close(box);
        EXPECT_EQ(count(errors(events), "Error closing sensor; kx.oriel is unstable"), 1u);
        EXPECT_EQ(replies(events), row.replies);
        EXPECT_FALSE(camera.isOpen());
        if (box)
            box.free();
        daisim::registry().clear();
    }
}

// Every way open can fail or answer without opening, with its texts and its reply; the
// camera is closed afterwards unless the box was already open.
TEST_F(OpenBang, OpenAnswersEveryOutcome)
{
    struct Row {
        const char* name;
        const char* arguments;
        const char* message;
        std::function<void()> before;
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
        std::string reply;
        bool cameraOpen;
    };
    const std::vector<Row> rows{
        {"disabled", "@depthmap 1", "open", [] { kx::moduleDisabled = true; },
         {"kx.oriel has been disabled due to previously reported problems\n"}, {}, "open 0", false},
        {"no output", "", "open", {}, {"No data streams chosen for output\n"}, {}, "open 0", false},
        {"onlyplayers color without align", "@depthmap 1 @onlyplayers 2", "open", {},
         {"@onlyplayers with color requires @align\n"}, {}, "open 0", false},
        {"read", "@depthmap 1", "read", {}, {}, {}, "read emulate.xml 1", true},
        {"unknown id", "@depthmap 1", "open NOPE", {}, {"Error opening NOPE sensor: Sensor not found\n"}, {},
         "open 0", false},
        {"inference without colour", "@depthmap 1 @mlmodel model.onnx @mlinput color", "open", {},
         {"Error opening 0000000000000000A1 sensor: Inference requires @colormap\n"}, {}, "open 0", false},
        {"pointcloud aligned and undistorted", "gldepth @pointcloud 1 @colormap argb @align color @undistort 1", "open", {},
         {}, {"Pointcloud aligns to other matrices only when @undistort=off\n"}, "open 1", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto camera = addCamera();
        const bool hadRuntime = kx::hasMachineLearningRuntime;
        kx::hasMachineLearningRuntime = true;
        auto box = newBox(row.arguments);
        ASSERT_TRUE(box);
        if (row.before)
            row.before();
        const auto events = answer(box, row.message);
        EXPECT_EQ(errors(events), row.errors);
        EXPECT_EQ(posts(events, kxhost::PostLevel::warn), row.warnings);
        EXPECT_EQ(replies(events), std::vector<std::string>{reply(row.reply)});
        EXPECT_EQ(camera.isOpen(), row.cameraOpen);
        EXPECT_EQ(sensor(box).isOpen(), row.cameraOpen);
        box.free();
        EXPECT_FALSE(camera.isOpen());
        kx::hasMachineLearningRuntime = hadRuntime;
        kx::moduleDisabled = false;
        daisim::registry().clear();
    }
}

TEST_F(OpenBang, OpenFindsTheCameraAndNamesIt)
{
    auto camera = addCamera();
    auto box = newBox("@depthmap 1 @verbose 1");
    ASSERT_TRUE(box);
    EXPECT_EQ(attribute(box, "idsensor"), "");
    EXPECT_EQ(attribute(box, "hardware"), "auto");
    auto events = answer(box, "open");
    EXPECT_EQ(replies(events), std::vector<std::string>{reply("open 1")});
    EXPECT_EQ(attribute(box, "idsensor"), kx::test::cameraId);
    EXPECT_EQ(attribute(box, "hardware"), kx::test::presetProfile("oakdpro").token);
    bool notified = false;
    for (const auto& e : events)
        notified = notified || (e.kind == EventKind::notify && e.message == "attr_modified" && e.attribute == "hardware");
    EXPECT_TRUE(notified);

    // Open again: nothing changes.
    events = answer(box, "open");
    EXPECT_EQ(posts(events, kxhost::PostLevel::warn), std::vector<std::string>{"Already open and initialized\n"});
    EXPECT_EQ(replies(events), std::vector<std::string>{reply("open 1")});
    EXPECT_EQ(camera.openCount(), 1);

    // A start-time setting waits for the close.
    EXPECT_EQ(box.setText("depthfps", "15"), -1);
    EXPECT_EQ(attribute(box, "depthfps"), "30");
    EXPECT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
    EXPECT_FALSE(camera.isOpen());
    EXPECT_EQ(box.setText("depthfps", "15"), 0);
    EXPECT_EQ(attribute(box, "depthfps"), "15");
}

// `open ID` to a box open on another camera changes nothing: the patch is told which camera
// the box has, whatever @verbose; naming the open camera, by its MxId or its name, is no news.
TEST_F(OpenBang, OpenNamingAnotherCameraSaysWhichOneTheBoxHas)
{
    auto camera = addCamera();
    auto other = addCamera("oakd", secondId, "1.4");
    auto box = newBox("@depthmap 1");
    ASSERT_TRUE(box);
    ASSERT_EQ(replies(answer(box, "open " + kx::test::cameraId)), std::vector<std::string>{reply("open 1")});
    struct Row {
        std::string message;
        std::vector<std::string> warnings;
    };
    const Row rows[]{
        {"open " + secondId, {"Sensor " + kx::test::cameraId + " is open in this box, so " + secondId +
                              " is not opened: close it first\n"}},
        {"read 1.4", {"Sensor " + kx::test::cameraId + " is open in this box, so 1.4 is not opened: close it first\n"}},
        {"open " + kx::test::cameraId, {}},
        {"open 1.3", {}},
        {"open", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        const auto events = answer(box, row.message);
        EXPECT_EQ(posts(events, kxhost::PostLevel::warn), row.warnings);
        EXPECT_EQ(errors(events), std::vector<std::string>{});
        EXPECT_EQ(replies(events).size(), 1u);
        EXPECT_TRUE(camera.isOpen());
        EXPECT_FALSE(other.isOpen());
    }
}

// The camera behind an MxId can change (another camera given the id, a new identity): a
// profile file kept from another product is probed again and rewritten, and the box opens
// on what is there, in step mode too.
TEST_F(OpenBang, AProfileOfAnotherProductIsProbedAgainAndRewritten)
{
    addCamera("oakdpro");
    daisim::registry().clear();
    auto camera = daisim::registry().add(spec(kx::test::cameraId, "1.3", "oakd"));
    auto box = newBox("@depthmap 1");
    ASSERT_TRUE(box);
    const auto events = answer(box, "open");
    EXPECT_EQ(errors(events), std::vector<std::string>{});
    EXPECT_EQ(replies(events), std::vector<std::string>{reply("open 1")});
    EXPECT_EQ(attribute(box, "hardware"), "oak-d");
    const auto written = nlohmann::json::parse(
        kx::utility::readFile(kx::utility::localAppDataPath(kx::test::cameraId + ".json")));
    EXPECT_EQ(written.at("hardware").size(), 1u);
    EXPECT_EQ(written.at("hardware").begin().key(), "oak-d");
    // The start that found another product, the probe, and the start on the new profile.
    EXPECT_EQ(camera.openCount(), 3);
    EXPECT_FALSE(matrices(bangUntilMatrices(box, camera)).empty());
}

TEST_F(OpenBang, WithoutACameraOpenFailsAndTheListIsEmpty)
{
    auto box = newBox("@depthmap 1");
    ASSERT_TRUE(box);
    auto events = answer(box, "open");
    EXPECT_EQ(errors(events), std::vector<std::string>{"Error opening default sensor: No unused sensor available\n"});
    EXPECT_EQ(replies(events), std::vector<std::string>{reply("open 0")});
    EXPECT_EQ(attribute(box, "idsensor"), "");

    EXPECT_EQ(replies(answer(box, "getusbidlist")), std::vector<std::string>{reply("usbidlist")});
    addCamera();
    addCamera("oakd", secondId, "1.4");
    EXPECT_EQ(replies(answer(box, "getusbidlist")),
              std::vector<std::string>{reply("usbidlist " + kx::test::cameraId + " " + secondId)});

    // Closing a closed box answers as any close.
    EXPECT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
    // Port status is not reported; asking is no error.
    events = answer(box, "getports");
    EXPECT_TRUE(replies(events).empty());
    EXPECT_TRUE(errors(events).empty());
}

// With @rotatemethod gravity the poller runs while the box is open and never after close.
TEST_F(OpenBang, TheAccelerometerIsPolledOnlyWhileOpen)
{
    auto camera = addCamera();
    auto box = newBox("@depthmap 1 @rotatemethod gravity");
    ASSERT_TRUE(box);
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    const auto isAccel = [](const Event& e) {
        return e.kind == EventKind::notify && e.message == "attr_modified" && e.attribute == "accel";
    };
    const std::uint64_t from = recorder().lastSequence();
    const auto until = std::chrono::steady_clock::now() + 30s;
    bool notified = false;
    while (!notified && std::chrono::steady_clock::now() < until) {
        camera.step(1);
        camera.drain();
        const auto events = recorder().eventsSince(from);
        notified = std::any_of(events.begin(), events.end(), isAccel);
        std::this_thread::yield();
    }
    EXPECT_TRUE(notified);

    ASSERT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
    const std::uint64_t closed = recorder().lastSequence();
    // Another box's camera keeps the simulator ticking; this box's poller has been joined.
    auto other = addCamera("oakd", secondId, "1.4");
    auto otherBox = newBox("@depthmap 1 @idsensor " + secondId);
    ASSERT_EQ(replies(answer(otherBox, "open")), std::vector<std::string>{reply("open 1")});
    for (int i = 0; i < 5; ++i) {
        other.step(1);
        other.drain();
    }
    const auto after = recorder().eventsSince(closed);
    EXPECT_FALSE(std::any_of(after.begin(), after.end(),
                             [&](const Event& e) { return isAccel(e) && e.owner == box.object(); }));
}

// Freeing an open box closes its camera; nothing of the box runs afterwards (AddressSanitizer
// would see it).
TEST_F(OpenBang, FreeingAnOpenBoxStopsTheCamera)
{
    auto camera = addCamera();
    auto box = newBox("gldepth @depthmap 1 @colormap rgb @pointcloud 1 @rotatemethod gravity");
    ASSERT_TRUE(box);
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    bangUntilMatrices(box, camera);
    // Results still owed by the pipeline and frames still queued are dropped with it.
    camera.step(2);
    camera.drain();
    box.send("bang");
    box.free();
    EXPECT_FALSE(camera.isOpen());
}

} // namespace
