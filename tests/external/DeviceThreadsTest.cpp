// Settings that the camera library's threads read while the Max thread sets them, through
// a box open on a simulated camera: @verbose, which the device's report on itself reads on
// the library's reader thread at each report. Run under ThreadSanitizer, which sees any of
// those accesses that is neither atomic nor ordered.
#include "OwnClassOnCameras.h"
#include "sensor/LogRecorder.h"
#include "sensor/StartupFixture.h"
#include "support/RecordedEvents.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

class DeviceThreads : public kx::test::OwnClassOnCameras {
protected:
    // OpenCV's own worker pool is not instrumented; its hand-offs would read as races.
    DeviceThreads() { cv::setNumThreads(0); }

    // The replies on the dump outlet since `from`, without the outlet.
    static std::vector<std::string> replies(std::uint64_t from)
    {
        std::vector<std::string> found;
        for (const auto& e : kxhost::recorder().eventsSince(from))
            if (e.kind == kxhost::EventKind::outlet && (e.selector == "open" || e.selector == "close"))
                found.push_back(e.line.substr(e.line.find(' ') + 1));
        return found;
    }

    static std::size_t overloadWarnings(const kx::test::LogRecorder& log)
    {
        const auto lines = log.lines();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const kx::test::LogLine& line) {
            return line.text == "device " + kx::test::cameraId + " overloaded css 96%  mss 30.000002%";
        }));
    }

    kx::test::TempFolder home_;
    kx::test::ScopedEnv dataHome_{"XDG_DATA_HOME", home_.path().string()};
};

// The camera reports itself busy while the patch switches @verbose on and off; once each
// report has arrived before the next switch, the value at its arrival decides whether the
// load is warned of, and the warning names the camera the box opened.
TEST_F(DeviceThreads, VerboseSwitchedWhileTheCamerasReportsArrive)
{
    kx::test::storePresetProfile("oakdpro", kx::test::cameraId);
    auto camera = daisim::registry().add(spec(kx::test::cameraId, "1.3", "oakdpro"));
    kx::test::LogRecorder log;
    auto box = host->newBox("kx.oriel @depthmap 1 @idsensor " + kx::test::cameraId);
    ASSERT_TRUE(box);
    kx::test::sensorOf(box).oak.startupWatchPeriod = 30ms;
    const std::uint64_t from = kxhost::recorder().lastSequence();
    box.sendText("open");
    ASSERT_EQ(replies(from), std::vector<std::string>{"open 1"});

    dai::SystemInformation busy = camera.systemInformation();
    busy.leonCssCpuUsage.average = 0.96f;
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(box.setText("verbose", i % 2 == 0 ? "1" : "0"), 0);
        camera.injectSystemInformation(busy);
    }
    ASSERT_TRUE(camera.drain());

    for (const bool verbose : {true, false, true}) {
        SCOPED_TRACE(verbose ? "@verbose 1" : "@verbose 0");
        ASSERT_EQ(box.setText("verbose", verbose ? "1" : "0"), 0);
        const std::size_t before = overloadWarnings(log);
        camera.injectSystemInformation(busy);
        ASSERT_TRUE(camera.drain());
        EXPECT_EQ(overloadWarnings(log), before + (verbose ? 1 : 0));
    }

    box.sendText("close");
    EXPECT_EQ(replies(from), (std::vector<std::string>{"open 1", "close 1"}));
    EXPECT_EQ(kx::test::errorPosts(kxhost::recorder().eventsSince(from)), std::vector<std::string>{});
    EXPECT_FALSE(camera.isOpen());
}

} // namespace
