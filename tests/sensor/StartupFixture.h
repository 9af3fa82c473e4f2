// A device object over one simulated camera whose profile was probed as the object's open
// probes it, with settings that ask for depth and colour, and readers of the graph the
// camera received.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/depthai/SimFixture.h"
#include "sensor/DeviceProbe.h"
#include "sensor/HardwareProfile.h"
#include "sensor/Oak.h"
#include "utility/UserFiles.h"

namespace kx::test {

inline const std::string cameraId = "0000000000000000A1";

// A network preset's camera answers by its address, the others by their USB port.
inline std::string cameraName(const std::string& preset)
{
    return preset == "oakdpropoe" || preset == "wifi" ? "169.254.1.222" : "1.3";
}

// The profile a probe gives a camera of the preset (every camera of a preset has the same
// features and factory calibration), probed once per preset on a camera of its own.
inline Sensor::HardwareProfile presetProfile(const std::string& preset)
{
    static std::map<std::string, Sensor::HardwareProfile> probed;
    if (auto found = probed.find(preset); found != probed.end())
        return found->second;
    daisim::DeviceSpec s;
    s.mxid = "00000000000000F0F0";
    s.name = cameraName(preset);
    s.preset = preset;
    s.mode = daisim::Mode::RealTime;
    daisim::registry().add(s);
    auto profile = Sensor::probeDevice(s.mxid);
    daisim::registry().remove(s.mxid);
    return probed.emplace(preset, std::move(profile)).first->second;
}

// Leaves the preset's profile in the per-user folder for the camera `mxid`, as the camera's
// first open leaves it, so that opening it needs no probe.
inline void storePresetProfile(const std::string& preset, const std::string& mxid)
{
    const Sensor::HardwareProfile profile = presetProfile(preset);
    const Sensor::HardwareDatabase database{Sensor::hardwareSchema, Sensor::hardwareVersion, {{profile.token, profile}}};
    utility::writeFile(utility::localAppDataPath(mxid + ".json"), nlohmann::json(database).dump());
}

// The graph a camera last started, as the simulator describes it.
class Graph {
public:
    explicit Graph(nlohmann::json graph) : graph_(std::move(graph)) {}

    std::vector<nlohmann::json> nodes(const std::string& type) const
    {
        std::vector<nlohmann::json> found;
        for (const auto& node : graph_.at("nodes"))
            if (node.at("type") == type)
                found.push_back(node);
        return found;
    }
    // The node of an XLinkIn or XLinkOut stream.
    nlohmann::json stream(const std::string& type, const std::string& name) const
    {
        for (const auto& node : nodes(type))
            if (node.at("properties").at("streamName") == name)
                return node;
        return nullptr;
    }
    // The node an output of `from` is linked to, with the input's name.
    std::vector<std::pair<nlohmann::json, std::string>> linksFrom(const nlohmann::json& from,
                                                                  const std::string& output) const
    {
        std::vector<std::pair<nlohmann::json, std::string>> found;
        for (const auto& link : graph_.at("connections"))
            if (link.at("outputId") == from.at("id") && link.at("outputName") == output)
                for (const auto& node : graph_.at("nodes"))
                    if (node.at("id") == link.at("inputId"))
                        found.emplace_back(node, link.at("inputName").get<std::string>());
        return found;
    }
    const nlohmann::json& json() const { return graph_; }

private:
    nlohmann::json graph_;
};

// One start: the settings, the object over them and the request, asking for depth at
// 640x400 and colour at 1280x720 unless a test says otherwise.
struct Rig {
    Rig()
    {
        settings.depthmap = 1;
        settings.colormap = 1;
        // A start that succeeds waits out the watch; errors end it at once.
        oak.startupWatchPeriod = std::chrono::milliseconds(30);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    std::vector<std::string> start() { return oak.startCameras({depthResolution, colorResolution, {}, "off"}); }

    std::string depthResolution = "640x400";
    std::string colorResolution = "1280x720";
    Sensor::DriverSettings settings;
    Sensor::Oak oak{&settings};
};

class StartupFixture : public SimRegistry {
protected:
    // The camera to start, in step mode unless asked otherwise, with its preset's profile in
    // the rig's object and its MxId as the rig's @idsensor.
    static daisim::DeviceHandle addCamera(Rig& rig, const std::string& preset = "oakd",
                                          const std::function<void(daisim::DeviceSpec&)>& change = {},
                                          daisim::Mode mode = daisim::Mode::Step)
    {
        auto s = spec(cameraId, cameraName(preset), preset, mode);
        if (change)
            change(s);
        useCamera(rig, preset);
        return daisim::registry().add(s);
    }

    // Points the rig at the camera already there.
    static void useCamera(Rig& rig, const std::string& preset)
    {
        rig.oak.hardwareProfile = presetProfile(preset);
        rig.settings.idSensor = cameraId;
    }
};

} // namespace kx::test
