// Open and close on the scheduler thread while the main thread sets attributes that read the
// device or that open reads: the settings refused while open, the live camera and stereo
// controls, and the pose and undistortion settings. Run under ThreadSanitizer, which sees any
// of those accesses that the object lock does not order against open and close.
#include "OwnClassHost.h"
#include "platform/max/Threads.h"
#include "sensor/DepthaiEnvironment.h"
#include "sensor/StartupFixture.h"
#include "support/TempFolder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

class OpenCloseThreads : public kx::test::SimRegistry {
protected:
    static void SetUpTestSuite()
    {
        kx::Sensor::initDepthaiEnvironment();
        host = kx::test::registerOwnClass();
        ASSERT_TRUE(host);
    }

    // OpenCV's own worker pool is not instrumented; its hand-offs would read as races.
    OpenCloseThreads() { cv::setNumThreads(0); }

    // A camera whose profile is already in the per-user folder, as its first open leaves it.
    static daisim::DeviceHandle addCamera()
    {
        kx::test::storePresetProfile("oakdpro", kx::test::cameraId);
        return daisim::registry().add(spec(kx::test::cameraId, "1.3", "oakdpro", daisim::Mode::RealTime));
    }

    static std::string get(const kxhost::Box& box, const char* attribute)
    {
        const auto got = box.get(attribute);
        if (!got)
            return "<no value>";
        std::string text;
        for (const auto& a : *got)
            text += (text.empty() ? "" : " ") + fmt::format("{}", kx::max::atom{a});
        return text;
    }

    static inline kxhost::Host* host = nullptr;
    kx::test::TempFolder home_;
    kx::test::ScopedEnv dataHome_{"XDG_DATA_HOME", home_.path().string()};
};

// Each set is taken whole or refused with the value unchanged, whenever the scheduler opens or
// closes; every open and close is answered, in order.
TEST_F(OpenCloseThreads, SettersMeetOpenAndCloseOnTheScheduler)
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
    for (int turn = 0; !done.load(); ++turn) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "open and close did not finish before the deadline";
            break;
        }
        for (const auto& set : sets) {
            const auto& [value, reported] = set.values[static_cast<std::size_t>(turn % 2)];
            const std::string what = fmt::format("@{} {}", set.attribute, value);
            const std::string before = get(box, set.attribute);
            const t_max_err result = box.setText(set.attribute, value);
            const std::string after = get(box, set.attribute);
            if (result == 0) {
                if (*reported != '\0') {
                    EXPECT_EQ(after, reported) << what;
                }
            } else {
                EXPECT_EQ(result, -1) << what;
                EXPECT_EQ(after, before) << what << " was refused but changed the value";
            }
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
    for (const auto& e : kxhost::recorder().eventsSince(from))
        if (e.kind == kxhost::EventKind::post && e.level == kxhost::PostLevel::error)
            ADD_FAILURE() << "error posted: " << e.text;
    EXPECT_FALSE(camera.isOpen());
}

} // namespace
