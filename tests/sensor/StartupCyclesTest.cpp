// Open, stream and close, over and over, against a camera that runs in real time: the
// device's threads file frames into the store while the start finishes and the stop tears
// down. Run under ThreadSanitizer.
#include <algorithm>

#include <opencv2/core/utility.hpp>

#include "StartupFixture.h"
#include "platform/depthai/StreamFixture.h"

namespace kx::test {
namespace {

using namespace std::chrono_literals;
using kx::media::FrameType;

class StartupCycles : public StartupFixture {
protected:
    // OpenCV's own worker pool is not instrumented; its hand-offs would read as races.
    StartupCycles() { cv::setNumThreads(0); }
};

TEST_F(StartupCycles, OpenStreamAndCloseFiftyTimesAt60Fps)
{
    Rig rig;
    rig.settings.depthFps = 60;
    rig.colorResolution = "832x480";
    auto handle = addCamera(rig, "oakd", {}, daisim::Mode::RealTime);
    for (int cycle = 0; cycle < 50; ++cycle) {
        SCOPED_TRACE(cycle);
        rig.start();
        ASSERT_TRUE(rig.oak.started);
        // Registered after the object's own callback, so it hears of a group once it is filed;
        // the set taken in between is in its record once its callbacks are through.
        Received<dai::MessageGroup> groups(rig.oak.syncQueue);
        ASSERT_TRUE(groups.waitFor(1, 10s));
        const auto set = rig.oak.deviceStore->take();
        ASSERT_EQ(set.flags, FrameType::depth | FrameType::color);
        const auto key = Sensor::deviceFrameKey(*set.depth);
        EXPECT_EQ(Sensor::deviceFrameKey(*set.color), key);
        EXPECT_TRUE(groups.waitUntil(
            [&set](const auto& received) {
                return std::any_of(received.begin(), received.end(), [&set](const auto& group) {
                    return group->template get<dai::ImgFrame>("\x01") == set.depth;
                });
            },
            10s))
            << "the set is one the stream delivered";

        rig.oak.stopCameras();
        EXPECT_FALSE(handle.isOpen());
    }
}

} // namespace
} // namespace kx::test
