// A kx.oriel box class of the test binary's own code on a simulated camera that looks at a
// wall, with the stand-in pose network as its body-tracking model; and a ledger of the
// players the patch hears of.
#pragma once

#include "external/MaxDepthSensor.h"
#include "external/ModuleStartup.h"
#include "external/OwnClassHost.h"
#include "platform/max/Host.h"
#include "sensor/DepthaiEnvironment.h"
#include "sensor/HardwareProfile.h"
#include "sensor/StartupFixture.h"
#include "support/RecordedEvents.h"
#include "support/TempFolder.h"
#include "tests/tracking/PoseFrames.h"
#include "utility/UserFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace kx::test {

class TrackingBox : public SimRegistry {
protected:
    static void SetUpTestSuite()
    {
        Sensor::initDepthaiEnvironment();
        host = registerOwnClass();
        ASSERT_TRUE(host);
    }

    TrackingBox() { moduleDisabled = false; }

    static kxhost::Recorder& recorder() { return kxhost::recorder(); }
    static MaxDepthSensor& sensor(const kxhost::Box& box) { return sensorOf(box); }

    // A plain wall 1.5 m away. Grey 100 reads as about 0.5 everywhere to the stand-in
    // network: six people in the middle of the picture, each keypoint half sure, all on one
    // spot, so that none resembles a person of the set before and each set brings six new
    // people and loses the six before. On a black wall nobody is there.
    static nlohmann::json wall(int grey)
    {
        return {{"planes",
                 {{{"point", {0, 0, 1500}}, {"normal", {0, 0, -1}}, {"texture", "solid"},
                   {"color", {grey, grey, grey}}}}}};
    }
    static constexpr int peopleGrey = 100;

    // A camera looking at the grey wall, its profile already in the per-user folder.
    static daisim::DeviceHandle addCamera(daisim::Mode mode = daisim::Mode::Step,
                                          daisim::ColorEncoding encoding = daisim::ColorEncoding::Nv12)
    {
        storePresetProfile("oakdpro", cameraId);
        auto s = spec(cameraId, "1.3", "oakdpro", mode);
        s.scene = wall(peopleGrey);
        s.colorEncoding = encoding;
        return daisim::registry().add(s);
    }

    // With depth at least as large as colour the joints' colour pixels have depth.
    static std::string boxText(const std::string& more)
    {
        return "kx.oriel @skeleton 1 @align color @depthmap 1 @colormap 1 @skelcompute cpu @depthmapres 1280x800 "
               "@colormapres 1280x720 @skelmodel " +
               poseModel().string() + " " + more;
    }

    // People arrive on the grey wall and leave on the black one, phase after phase, with
    // three steps of the camera and bangs in each; then the wall stays black.
    template <class StepAndBang>
    static void comeAndGo(daisim::DeviceHandle& camera, int phases, StepAndBang&& stepAndBang)
    {
        constexpr int bangsEach = 3;
        for (int phase = 0; phase < phases; ++phase) {
            camera.setScene(wall(phase % 2 == 0 ? peopleGrey : 0));
            for (int b = 0; b < bangsEach; ++b)
                stepAndBang();
        }
        camera.setScene(wall(0));
    }

    static std::vector<kxhost::Event> answer(kxhost::Box& box, const std::string& message)
    {
        const std::uint64_t from = recorder().lastSequence();
        box.sendText(message);
        return recorder().eventsSince(from);
    }

    static std::vector<std::string> selectors(const std::vector<kxhost::Event>& events)
    {
        std::vector<std::string> found;
        for (const auto& e : events)
            if (e.kind == kxhost::EventKind::outlet)
                found.push_back(e.selector);
        return found;
    }

    static std::vector<std::string> errors(const std::vector<kxhost::Event>& events)
    {
        return kx::test::errorPosts(events);
    }

    // The errors other than a set refused at admission, which was never tracked: nobody came
    // or went in it.
    static std::vector<std::string> faultsOf(const std::vector<kxhost::Event>& events)
    {
        std::vector<std::string> found;
        for (const auto& e : errors(events))
            if (e != "Pipeline overload, dropped frame")
                found.push_back(e);
        return found;
    }

    // The text of the first few.
    static std::string firstOf(const std::vector<std::string>& texts)
    {
        std::string text;
        for (std::size_t i = 0; i < texts.size() && i < 5; ++i)
            text += texts[i] + "; ";
        return text;
    }

    static inline kxhost::Host* host = nullptr;
    TempFolder home_;
    ScopedEnv dataHome_{"XDG_DATA_HOME", home_.path().string()};
    ScopedEnv tmpdir_{"TMPDIR", home_.path().string()};
    ScopedEnv cacheHome_{"XDG_CACHE_HOME", home_.path().string()};
};

// The players the patch has heard of, from the skeleton messages of the "max" form in the
// order they were sent: each must arrive before it is shown or leaves, and leave before it
// arrives again.
class PlayerLedger {
public:
    void hear(const std::vector<kxhost::Event>& events)
    {
        for (const auto& e : events) {
            if (e.kind != kxhost::EventKind::outlet || e.atoms.empty() || e.atoms[0].a_type != A_LONG)
                continue;
            const t_atom_long player = atom_getlong(&e.atoms[0]);
            bool& present = present_[player];
            const std::string who = "player " + std::to_string(player);
            if (e.selector == "new_user") {
                if (present)
                    faults.push_back(who + " arrived again without leaving");
                present = true;
                ++arrivals;
            } else if (e.selector == "lost_user") {
                if (!present)
                    faults.push_back(who + " left without arriving");
                present = false;
                ++departures;
            } else if ((e.selector == "calib_success" || e.selector == "user" || e.selector == "skel") && !present) {
                faults.push_back(who + " shown by " + e.selector + " before arriving");
            }
        }
    }

    // Everybody who arrived has left.
    bool settled() const
    {
        for (const auto& [player, present] : present_)
            if (present)
                return false;
        return true;
    }

    int arrivals = 0;
    int departures = 0;
    std::vector<std::string> faults;

private:
    std::map<t_atom_long, bool> present_;
};

} // namespace kx::test
