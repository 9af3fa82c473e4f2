// A kx.oriel box with skeletons on, on a simulated camera in step mode, with the stand-in
// pose network as its model: banged until its players' skeleton messages arrive.
#include "external/MaxDepthSensor.h"
#include "external/ModuleStartup.h"
#include "external/OwnClassHost.h"
#include "platform/max/Host.h"
#include "sensor/DepthaiEnvironment.h"
#include "sensor/HardwareProfile.h"
#include "sensor/StartupFixture.h"
#include "support/TempFolder.h"
#include "tests/tracking/PoseFrames.h"
#include "utility/UserFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kxhost::Event;
using kxhost::EventKind;

class BodyTrackingBox : public kx::test::SimRegistry {
protected:
    static void SetUpTestSuite()
    {
        kx::Sensor::initDepthaiEnvironment();
        host = kx::test::registerOwnClass();
        ASSERT_TRUE(host);
    }

    BodyTrackingBox() { kx::moduleDisabled = false; }

    static kxhost::Recorder& recorder() { return kxhost::recorder(); }
    static MaxDepthSensor& sensor(const kxhost::Box& box) { return kx::test::sensorOf(box); }

    // A camera in step mode that looks at a plain grey wall 1.5 m away, its profile already
    // in the per-user folder. Grey 100 reads as about 0.5 everywhere to the stand-in network:
    // six people in the middle of the picture, each keypoint half sure.
    static daisim::DeviceHandle addCamera()
    {
        const kx::Sensor::HardwareProfile profile = kx::test::presetProfile("oakdpro");
        const kx::Sensor::HardwareDatabase database{kx::Sensor::hardwareSchema, kx::Sensor::hardwareVersion,
                                                    {{profile.token, profile}}};
        kx::utility::writeFile(kx::utility::localAppDataPath(kx::test::cameraId + ".json"),
                               nlohmann::json(database).dump());
        auto s = spec(kx::test::cameraId, "1.3", "oakdpro");
        s.scene = {{"planes",
                    {{{"point", {0, 0, 1500}}, {"normal", {0, 0, -1}}, {"texture", "solid"},
                      {"color", {100, 100, 100}}}}}};
        return daisim::registry().add(s);
    }

    static std::vector<Event> answer(kxhost::Box& box, const std::string& message)
    {
        const std::uint64_t from = recorder().lastSequence();
        box.sendText(message);
        return recorder().eventsSince(from);
    }

    static std::vector<std::string> selectors(const std::vector<Event>& events)
    {
        std::vector<std::string> found;
        for (const auto& e : events)
            if (e.kind == EventKind::outlet)
                found.push_back(e.selector);
        return found;
    }

    static std::vector<std::string> errors(const std::vector<Event>& events)
    {
        std::vector<std::string> found;
        for (const auto& e : events)
            if (e.kind == EventKind::post && e.level == kxhost::PostLevel::error)
                found.push_back(e.text);
        return found;
    }

    static inline kxhost::Host* host = nullptr;
    kx::test::TempFolder home_;
    kx::test::ScopedEnv dataHome_{"XDG_DATA_HOME", home_.path().string()};
    kx::test::ScopedEnv cacheHome_{"XDG_CACHE_HOME", home_.path().string()};
};

TEST_F(BodyTrackingBox, BangsUntilSkeletonMessagesArrive)
{
    auto camera = addCamera();
    // The joints' colour pixels are read in the depth image as they are: with depth at least
    // as large as colour, the middle of the picture has depth.
    kxhost::Box box = host->newBox("kx.oriel @skeleton 1 @align color @depthmap 1 @colormap 1 @skelcompute cpu "
                                   "@depthmapres 1280x800 @colormapres 1280x720 @posconfidence 0.3 @skelmodel " +
                                   kx::test::poseModel().string());
    ASSERT_TRUE(box);
    sensor(box).oak.startupWatchPeriod = 30ms;

    const auto opened = answer(box, "open");
    ASSERT_TRUE(errors(opened).empty()) << errors(opened).front();
    ASSERT_TRUE(sensor(box).isOpen());
    ASSERT_TRUE(sensor(box).oak.bodyModel) << "the device holds the model while started";

    std::vector<Event> events;
    std::vector<std::string> seen;
    std::vector<std::string> problems;
    const auto until = std::chrono::steady_clock::now() + 60s;
    bool arrived = false;
    while (!arrived && std::chrono::steady_clock::now() < until) {
        camera.step(1);
        camera.drain();
        events = answer(box, "bang");
        for (const auto& e : errors(events))
            problems.push_back(e);
        seen = selectors(events);
        arrived = std::find(seen.begin(), seen.end(), "/new_user") != seen.end();
        std::this_thread::yield();
    }
    ASSERT_TRUE(arrived) << (problems.empty() ? "no skeleton messages" : problems.front());
    EXPECT_TRUE(problems.empty()) << problems.front();

    // A new player arrives, is calibrated and shows its position and joints, before the
    // matrices go out. Which numbers the players have depends on which set was newest.
    const auto first = [&](const std::string& prefix) {
        return std::find_if(seen.begin(), seen.end(), [&](const std::string& s) { return s.starts_with(prefix); }) -
               seen.begin();
    };
    const auto end = static_cast<long>(seen.size());
    EXPECT_LT(first("/new_user"), first("/calib_success"));
    EXPECT_LT(first("/calib_success"), first("/user/"));
    EXPECT_LT(first("/user/"), first("/skel/"));
    EXPECT_LT(first("/skel/"), first("jit_matrix"));
    EXPECT_LT(first("jit_matrix"), end);

    EXPECT_TRUE(errors(answer(box, "close")).empty());
    EXPECT_FALSE(sensor(box).oak.bodyModel) << "the device lets the model go when it stops";
}

} // namespace
