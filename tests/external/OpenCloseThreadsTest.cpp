// Open and close sent from the scheduler thread while the main thread sets attributes that
// read the device or that open reads: the settings refused while open, the live camera and
// stereo controls, and the pose and undistortion settings; and which camera open opens, from
// either thread. Run under ThreadSanitizer, which sees any of those accesses that the object
// lock and the hand-over to the main thread do not order against the camera library's threads.
#include "OwnClassOnCameras.h"
#include "platform/max/Threads.h"
#include "sensor/StartupFixture.h"
#include "support/RecordedEvents.h"
#include "support/TempFolder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class OpenCloseThreads : public kx::test::OwnClassOnCameras {
protected:
    // OpenCV's own worker pool is not instrumented; its hand-offs would read as races.
    OpenCloseThreads() { cv::setNumThreads(0); }

    // A camera whose profile is already in the per-user folder, as its first open leaves it.
    static daisim::DeviceHandle addCamera()
    {
        kx::test::storePresetProfile("oakdpro", kx::test::cameraId);
        return daisim::registry().add(spec(kx::test::cameraId, "1.3", "oakdpro", daisim::Mode::RealTime));
    }

    // The replies of open, read and close on the dump outlet, without the outlet.
    static std::vector<std::string> replies(const std::vector<kxhost::Event>& events)
    {
        std::vector<std::string> found;
        for (const auto& e : events)
            if (e.kind == kxhost::EventKind::outlet &&
                (e.selector == "open" || e.selector == "read" || e.selector == "close"))
                found.push_back(e.line.substr(e.line.find(' ') + 1));
        return found;
    }

    kx::test::TempFolder home_;
    kx::test::ScopedEnv dataHome_{"XDG_DATA_HOME", home_.path().string()};
};

// Each set is taken whole or refused with the value unchanged, whenever the opens and closes
// that the scheduler sends come in between; every open and close is answered, in order.
TEST_F(OpenCloseThreads, SettersMeetOpenAndCloseSentByTheScheduler)
{
    auto camera = addCamera();
    auto box = host->newBox("kx.oriel gldepth @depthmap 1 @colormap argb @colormapres 1280x720 @pointcloud 1 "
                            "@undistort 1 @idsensor " + kx::test::cameraId);
    ASSERT_TRUE(box);
    kx::test::sensorOf(box).oak.startupWatchPeriod = 30ms;

    struct Set {
        const char* attribute;
        // Two values in turn, each with what the attribute then reports; an empty report is
        // not compared.
        std::array<std::pair<const char*, const char*>, 2> values;
    };
    const std::vector<Set> sets{
        // Refused while open.
        {"depthdelay", {{{"100", "100"}, {"0", "0"}}}},
        {"syncdelay", {{{"250", "250"}, {"0", "0"}}}},
        {"mount", {{{"90", "90"}, {"0", "0"}}}},
        {"pipeline", {{{"sequent", "sequent"}, {"async", "async"}}}},
        {"colormapres", {{{"1920x1080", "1920x1080"}, {"1280x720", "1280x720"}}}},
        {"align", {{{"color", "color"}, {"off", "off"}}}},
        {"rotatemethod", {{{"gravity", "gravity"}, {"off", "off"}}}},
        {"skelmodel", {{{"a.onnx", ""}, {"b.onnx", ""}}}},
        // Live camera and stereo controls.
        {"whitebalance", {{{"5000", "5000"}, {"auto", "auto"}}}},
        {"colorexposure", {{{"20000 400", "20000 400"}, {"auto", "auto"}}}},
        {"monoexposure", {{{"8000 200", "8000 200"}, {"auto", "auto"}}}},
        {"colorfocus", {{{"0.5", "0.500000"}, {"auto", "auto"}}}},
        {"powerfreq", {{{"50", "1"}, {"60", "2"}}}},
        {"irdot", {{{"0.25", "0.250000"}, {"0.5", "0.500000"}}}},
        {"irflood", {{{"0.25", "0.250000"}, {"0", "0.000000"}}}},
        {"depthvis", {{{"100", "100"}, {"50", "50"}}}},
        {"depthconf", {{{"0.5", "0.500000"}, {"0.25", "0.250000"}}}},
        // The pose and the undistortion maps, built from the device's calibration.
        {"flipx", {{{"1", "1"}, {"0", "0"}}}},
        {"undistort", {{{"0", "0"}, {"1", "1"}}}},
        {"position", {{{"0.5 0 0", ""}, {"0 0 0", ""}}}},
        {"undistortscale", {{{"0.5", "0.500000"}, {"0", "0.000000"}}}},
    };

    constexpr int cycles = 8;
    const std::uint64_t from = kxhost::recorder().lastSequence();
    std::atomic<bool> done{false};
    std::thread scheduler([&] {
        kxhost::ThreadNameScope name("scheduler");
        for (int i = 0; i < cycles; ++i) {
            box.sendText("open");
            box.sendText("close");
        }
        done.store(true);
    });

    const auto deadline = std::chrono::steady_clock::now() + 240s;
    for (int turn = 0; !done.load() || host->pendingDeferred() != 0; ++turn) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "open and close did not finish before the deadline";
            break;
        }
        for (const auto& set : sets) {
            const auto& [value, reported] = set.values[static_cast<std::size_t>(turn % 2)];
            const std::string what = fmt::format("@{} {}", set.attribute, value);
            const std::string before = kx::test::attributeText(box, set.attribute);
            const t_max_err result = box.setText(set.attribute, value);
            const std::string after = kx::test::attributeText(box, set.attribute);
            if (result == 0) {
                if (*reported != '\0') {
                    EXPECT_EQ(after, reported) << what;
                }
            } else {
                EXPECT_EQ(result, -1) << what;
                EXPECT_EQ(after, before) << what << " was refused but changed the value";
            }
            // The opens and closes the scheduler handed over run here, between the sets.
            host->runDeferred();
        }
    }
    scheduler.join();

    std::vector<std::string> replies;
    for (const auto& e : kxhost::recorder().eventsSince(from))
        if (e.kind == kxhost::EventKind::outlet && (e.selector == "open" || e.selector == "close"))
            replies.push_back(e.line.substr(e.line.find(' ') + 1));
    std::vector<std::string> expected;
    for (int i = 0; i < cycles; ++i) {
        expected.emplace_back("open 1");
        expected.emplace_back("close 1");
    }
    EXPECT_EQ(replies, expected);
    for (const auto& text : kx::test::errorPosts(kxhost::recorder().eventsSince(from)))
        ADD_FAILURE() << "error posted: " << text;
    EXPECT_FALSE(camera.isOpen());
}

// Open and read, sent by the main thread or by the scheduler's (a delay or a metro with
// Overdrive on), open the camera that their argument names, or the first one listed without
// one, and leave its id in @idsensor for the patch to read; each answers once. An id set by
// the patch just before the open counts; an unknown id is refused as the device layer
// refuses it, and an id that @idsensor refuses opens nothing.
TEST_F(OpenCloseThreads, OpenFromEitherThreadOpensTheCameraItNames)
{
    const std::string first = kx::test::cameraId;
    const std::string second = "0000000000000000B2";
    struct Row {
        const char* name;
        std::string arguments;
        std::vector<std::string> messages;
        std::string opened; // the camera left open, or none
        std::string idsensor;
        std::vector<std::string> replies;
        std::vector<std::string> errors;
    };
    const std::vector<Row> rows{
        {"an id", "", {"open " + second}, second, second, {"open 1"}, {}},
        {"no id", "", {"open"}, first, first, {"open 1"}, {}},
        {"an id over the box's own", "@idsensor " + first, {"open " + second}, second, second, {"open 1"}, {}},
        {"the port of one", "", {"open 1.4"}, second, "1.4", {"open 1"}, {}},
        {"read with an id", "", {"read " + second}, second, second, {"read emulate.xml 1"}, {}},
        {"an id set just before", "", {"idsensor " + second, "open"}, second, second, {"open 1"}, {}},
        {"an unknown id", "", {"open NOPE"}, "", "NOPE", {"open 0"}, {"Error opening NOPE sensor: Sensor not found\n"}},
        // Not even the box's own camera opens for an id that @idsensor refuses.
        {"a refused id", "@idsensor " + first, {"open 1e999"}, "", first, {"open 0"},
         {"Invalid @idsensor: not a number"}},
    };
    for (const bool fromScheduler : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (fromScheduler ? ", from the scheduler" : ", from main"));
            kx::test::storePresetProfile("oakdpro", first);
            kx::test::storePresetProfile("oakd", second);
            auto cameras = std::map<std::string, daisim::DeviceHandle>{
                {first, daisim::registry().add(spec(first, "1.3", "oakdpro"))},
                {second, daisim::registry().add(spec(second, "1.4", "oakd"))}};
            auto box = host->newBox("kx.oriel @depthmap 1 " + row.arguments);
            ASSERT_TRUE(box);
            kx::test::sensorOf(box).oak.startupWatchPeriod = 30ms;

            const std::uint64_t from = kxhost::recorder().lastSequence();
            const auto sendAll = [&] {
                for (const auto& message : row.messages)
                    box.sendText(message);
            };
            if (fromScheduler) {
                std::thread scheduler([&] {
                    kxhost::ThreadNameScope name("scheduler");
                    sendAll();
                });
                scheduler.join();
            } else {
                sendAll();
            }
            // The main thread runs what was handed to it, as Max does between events.
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (replies(kxhost::recorder().eventsSince(from)).size() < row.replies.size() &&
                   std::chrono::steady_clock::now() < deadline)
                host->runDeferred();
            host->runDeferred();

            const auto events = kxhost::recorder().eventsSince(from);
            EXPECT_EQ(replies(events), row.replies);
            EXPECT_EQ(kx::test::errorPosts(events), row.errors);
            for (auto& [id, camera] : cameras) {
                EXPECT_EQ(camera.isOpen(), id == row.opened) << id;
                if (id != row.opened) {
                    EXPECT_EQ(camera.openCount(), 0) << id;
                }
            }
            EXPECT_EQ(kx::test::attributeText(box, "idsensor"), row.idsensor);
            // The patch asks for it as a message, answered on the dump outlet.
            const std::uint64_t asked = kxhost::recorder().lastSequence();
            box.sendText("getidsensor");
            std::vector<std::string> answers;
            for (const auto& e : kxhost::recorder().eventsSince(asked))
                if (e.kind == kxhost::EventKind::outlet)
                    answers.push_back(e.line.substr(e.line.find(' ') + 1));
            EXPECT_EQ(answers, std::vector<std::string>{"idsensor " + row.idsensor});

            box.free();
            for (auto& [id, camera] : cameras)
                EXPECT_FALSE(camera.isOpen()) << id;
            daisim::registry().clear();
        }
    }
}

} // namespace
