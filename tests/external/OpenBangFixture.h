// The fixture of the tests that take kx.oriel from open to close through the host, on
// simulated cameras in step mode, with the class of the test binary's own instrumented code:
// boxes whose camera start watches the device's log briefly, the cameras they open, and what
// the boxes answered, posted and sent.
#pragma once

#include "OwnClassOnCameras.h"
#include "external/MaxDepthSensor.h"
#include "external/ModuleStartup.h"
#include "platform/max/Host.h"
#include "sensor/StartupFixture.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kx::test {

// The matrix outlets, from the left.
enum Outlet { depthOut = 0, colorOut, irOut, playerOut, pointcloudOut };

// The model file `name` among the inference tests' models.
inline std::string testModel(const char* name)
{
    return std::string(KX_TEST_MODELS) + "/" + name + ".onnx";
}

class OpenBang : public OwnClassOnCameras {
protected:
    using Event = kxhost::Event;
    using EventKind = kxhost::EventKind;

    OpenBang() { kx::moduleDisabled = false; }
    ~OpenBang() override { kx::moduleDisabled = false; }

    static kxhost::Recorder& recorder() { return kxhost::recorder(); }
    static MaxDepthSensor& sensor(const kxhost::Box& box) { return kx::test::sensorOf(box); }

    // A camera in step mode whose profile is already in the per-user folder, as the first
    // open of a camera that answers its probe leaves it.
    static daisim::DeviceHandle addCamera(const std::string& preset = "oakdpro",
                                          const std::string& mxid = kx::test::cameraId,
                                          const std::string& name = "1.3",
                                          const std::function<void(daisim::DeviceSpec&)>& change = {})
    {
        kx::test::storePresetProfile(preset, mxid);
        auto s = spec(mxid, name, preset);
        if (change)
            change(s);
        return daisim::registry().add(s);
    }

    // A box whose camera start watches the device's log only briefly.
    static kxhost::Box newBox(const std::string& arguments)
    {
        kxhost::Box box = host->newBox("kx.oriel " + arguments);
        EXPECT_TRUE(box) << arguments;
        if (box)
            sensor(box).oak.startupWatchPeriod = std::chrono::milliseconds(30);
        return box;
    }

    // What the box did in answer to one message.
    static std::vector<Event> answer(kxhost::Box& box, const std::string& message)
    {
        const std::uint64_t from = recorder().lastSequence();
        box.sendText(message);
        return recorder().eventsSince(from);
    }

    // One tick of the camera, delivered, then one bang.
    static std::vector<Event> stepAndBang(kxhost::Box& box, daisim::DeviceHandle& camera)
    {
        if (camera.isOpen()) {
            camera.step(1);
            camera.drain();
        }
        return answer(box, "bang");
    }

    // Steps and bangs until a bang's events satisfy `done`, within a deadline: that bang's events.
    // How long a wait for results may last before it counts as a hang. A result is made on
    // the pipeline's workers, and on an instrumented build of a loaded machine a large one
    // takes a good part of a minute; the waits end as soon as what they wait for is there.
    static constexpr std::chrono::seconds resultDeadline{240};

    static std::vector<Event> bangUntil(kxhost::Box& box, daisim::DeviceHandle& camera,
                                        const std::function<bool(const std::vector<Event>&)>& done)
    {
        const auto until = std::chrono::steady_clock::now() + resultDeadline;
        while (std::chrono::steady_clock::now() < until) {
            auto events = stepAndBang(box, camera);
            if (done(events))
                return events;
            std::this_thread::yield();
        }
        ADD_FAILURE() << "no bang did it before the deadline";
        return {};
    }
    static std::vector<Event> bangUntilMatrices(kxhost::Box& box, daisim::DeviceHandle& camera)
    {
        return bangUntil(box, camera, [](const std::vector<Event>& events) { return !matrices(events).empty(); });
    }

    static std::vector<const Event*> matrices(const std::vector<Event>& events)
    {
        std::vector<const Event*> found;
        for (const auto& e : events)
            if (e.kind == EventKind::outlet && e.selector == "jit_matrix")
                found.push_back(&e);
        return found;
    }
    static std::vector<int> matrixOutlets(const std::vector<Event>& events)
    {
        std::vector<int> outlets;
        for (const Event* e : matrices(events))
            outlets.push_back(e->outlet);
        return outlets;
    }
    static std::vector<std::string> lines(const std::vector<Event>& events, EventKind kind, int outlet = -1)
    {
        std::vector<std::string> found;
        for (const auto& e : events)
            if (e.kind == kind && (outlet < 0 || e.outlet == outlet))
                found.push_back(kind == EventKind::post ? e.text : e.line);
        return found;
    }
    static std::vector<std::string> posts(const std::vector<Event>& events, kxhost::PostLevel level)
    {
        std::vector<std::string> found;
        for (const auto& e : events)
            if (e.kind == EventKind::post && e.level == level)
                found.push_back(e.text);
        return found;
    }
    static std::vector<std::string> errors(const std::vector<Event>& events)
    {
        return posts(events, kxhost::PostLevel::error);
    }
    // The replies on the dump outlet, as the runner prints them without the outlet.
    static std::vector<std::string> replies(const std::vector<Event>& events)
    {
        static const std::vector<std::string> selectors{"open", "read", "close", "usbidlist", "ports"};
        std::vector<std::string> found;
        for (const auto& e : events)
            if (e.kind == EventKind::outlet &&
                std::find(selectors.begin(), selectors.end(), e.selector) != selectors.end())
                found.push_back(e.line.substr(e.line.find(' ') + 1));
        return found;
    }
    static std::string reply(const std::string& text) { return text; }

    static std::size_t count(const std::vector<std::string>& texts, const std::string& part)
    {
        return static_cast<std::size_t>(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.find(part) != std::string::npos;
        }));
    }

    static std::string attribute(const kxhost::Box& box, const char* name)
    {
        const auto got = box.get(name);
        if (!got || got->empty())
            return "<none>";
        const t_atom& a = got->front();
        if (a.a_type == A_SYM)
            return a.a_w.w_sym->s_name;
        if (a.a_type == A_LONG)
            return std::to_string(a.a_w.w_long);
        return std::to_string(a.a_w.w_float);
    }

    template <class T>
    static T cell(const kxhost::MatrixSnapshot& m, long x, long y, long plane = 0)
    {
        const long planes = m.info.planecount;
        const std::size_t offset = (static_cast<std::size_t>(y * m.info.dim[0] + x) * planes + plane) * sizeof(T);
        T value{};
        std::memcpy(&value, m.bytes.data() + offset, sizeof(T));
        return value;
    }

    kx::test::TempFolder home_;
    kx::test::ScopedEnv dataHome_{"XDG_DATA_HOME", home_.path().string()};
    kx::test::ScopedEnv cacheHome_{"XDG_CACHE_HOME", home_.path().string()};
};

} // namespace kx::test
