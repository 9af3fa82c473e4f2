// kx.oriel boxes of this binary's own class set as a patch sets them, what they posted, and
// their sensor objects for the tests that start a box's camera through its own driver, as
// open will.
#pragma once

#include "OwnClassHost.h"
#include "external/MaxDepthSensor.h"
#include "max/Atom.h"
#include "platform/depthai/StreamFixture.h"
#include "platform/max/Host.h"
#include "sensor/StartupFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx::test {

class HandlerHost {
public:
    // The tests call the object's own members, so the class is the one of this binary's code,
    // registered after the module started from the built external's folder as ext_main
    // starts it there.
    static kxhost::Host& host()
    {
        kxhost::Host* own = registerOwnClass(KX_EXTERNAL_FOLDER "/");
        if (!own)
            throw std::runtime_error("the class kx.oriel of this binary did not register");
        return *own;
    }

    static MaxDepthSensor& sensor(const kxhost::Box& box) { return sensorOf(box); }

    static std::string get(const kxhost::Box& box, const char* attribute) { return attributeText(box, attribute); }

    // The lines posted at `level` since the recorder was last cleared (warnings keep the
    // console stream's line end).
    static std::vector<std::string> posts(kxhost::PostLevel level)
    {
        std::vector<std::string> lines;
        for (const auto& e : host().recorder().events())
            if (e.kind == kxhost::EventKind::post && e.level == level)
                lines.push_back(e.text);
        return lines;
    }
    static std::vector<std::string> errors() { return posts(kxhost::PostLevel::error); }
    static std::vector<std::string> warnings() { return posts(kxhost::PostLevel::warn); }
};

// A box whose sensor is open: its camera, a simulated one of a preset, started through the
// box's own driver with the box's settings, as open will start it.
class OpenSensor : public SimRegistry, protected HandlerHost {
protected:
    // The box's settings first (a started camera refuses most of them), then the camera.
    kxhost::Box openBox(const std::string& arguments, const std::string& preset = "oakd")
    {
        auto box = host().newBox("kx.oriel " + arguments);
        EXPECT_TRUE(box) << arguments;
        if (!box)
            return box;
        const Sensor::HardwareProfile profile = presetProfile(preset);
        camera = daisim::registry().add(spec(cameraId, cameraName(preset), preset));
        MaxDepthSensor& s = sensor(box);
        s.oak.hardwareProfile = profile;
        s.oak.startupWatchPeriod = std::chrono::milliseconds(30);
        EXPECT_EQ(box.setText("idsensor", cameraId), 0);
        s.oak.startCameras({"640x400", "1280x720", {}, "off"});
        EXPECT_TRUE(s.isOpen()) << arguments;
        host().recorder().clear();
        return box;
    }

    // The controls and stereo settings the camera received since `from`, as [stream, fields].
    nlohmann::json receivedSince(std::size_t from) const
    {
        const nlohmann::json all = controlsReceived(*camera);
        nlohmann::json since = nlohmann::json::array();
        for (std::size_t i = from; i < all.size(); ++i)
            since.push_back(all[i]);
        return since;
    }
    std::size_t receivedCount() const { return controlsReceived(*camera).size(); }

    std::optional<daisim::DeviceHandle> camera;
};

} // namespace kx::test
