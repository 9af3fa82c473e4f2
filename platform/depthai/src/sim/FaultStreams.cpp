/*
 * Works out which stream names a device's faults may use, and finds the first fault that names any
 * other. captureStreams derives capture streams from the product preset, and faultStreams adds the
 * running graph's output and input names while a session runs. StreamCheck walks the fault lists
 * in a fixed order and keeps only the first refusal. The two checkFaultStreams overloads differ
 * only in how that refusal is thrown.
 */
#include "FaultStreams.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "Session.hpp"
#include "SimDevice.hpp"

namespace daisim {
namespace {

using dai::CameraSensorType;

bool has(const dai::CameraFeatures& camera, CameraSensorType type)
{
    return std::find(camera.supportedTypes.begin(), camera.supportedTypes.end(), type) != camera.supportedTypes.end();
}

// Joins names with ", " for the message. For example, {"color", "left"} gives "color, left", and
// an empty list reads "none".
std::string listed(const std::vector<std::string>& names)
{
    if (names.empty())
        return "none";
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Where in the faults a stream is named, what stands there, and why it is refused.
struct Refusal {
    std::string key;
    nlohmann::json value;
    std::string rule;
};

class StreamCheck {
public:
    explicit StreamCheck(const FaultStreams& streams) : streams_(streams) {}

    // The lists are checked in the order frames, skew, timestamps, delivery, stalls, control send.
    // Because require ignores every miss after the first, the refusal returned is the earliest in
    // that order.
    std::optional<Refusal> first(const Faults& faults)
    {
        constexpr const char* onDevice = "on this device";
        for (std::size_t i = 0; i < faults.frames.size(); ++i)
            require(indexed("frames", i), faults.frames[i].stream, streams_.capture, "stream", onDevice);
        // The IMU's samples are not shifted.
        std::vector<std::string> cameras = streams_.capture;
        std::erase(cameras, "imu");
        for (const auto& [name, shift] : faults.skew)
            require("skew." + name, name, cameras, "camera stream", onDevice, shift.count());
        // Without a running graph its stream names are unknown, so faults on graph streams pass
        // unchecked until a graph runs.
        if (!streams_.graphRunning)
            return refusal_;
        constexpr const char* inGraph = "in the running graph";
        for (std::size_t i = 0; i < faults.timestamps.size(); ++i)
            require(indexed("timestamps", i), faults.timestamps[i].stream, streams_.outputs, "output stream", inGraph);
        for (std::size_t i = 0; i < faults.delivery.size(); ++i)
            require(indexed("delivery", i), faults.delivery[i].stream, streams_.outputs, "output stream", inGraph);
        // A stall may name either an output or an input stream.
        std::vector<std::string> both = streams_.outputs;
        both.insert(both.end(), streams_.inputs.begin(), streams_.inputs.end());
        for (std::size_t i = 0; i < faults.stalls.size(); ++i)
            require(indexed("stalls", i), faults.stalls[i].stream, both, "stream", inGraph);
        if (faults.controlSendThrows)
            require("controlSendThrows.stream", faults.controlSendThrows->stream, streams_.inputs, "input stream",
                    inGraph);
        return refusal_;
    }

private:
    static std::string indexed(const char* list, std::size_t i)
    {
        return std::string(list) + "[" + std::to_string(i) + "].stream";
    }

    // The first stream not among `names` is kept, with the value its key holds (the name,
    // unless given).
    void require(const std::string& key, const std::string& name, const std::vector<std::string>& names,
                 const char* what, const char* where, std::optional<nlohmann::json> value = std::nullopt)
    {
        if (refusal_ || std::find(names.begin(), names.end(), name) != names.end())
            return;
        // For example, frames[1].stream "colr" on a device with color and left gives the rule "no
        // such stream on this device (its streams: color, left)".
        refusal_ = Refusal{key, value ? *value : nlohmann::json(name),
                           std::string("no such ") + what + " " + where + " (its " + what + "s: " + listed(names) +
                               ")"};
    }

    // This is a reference, so a check must not outlive its FaultStreams. Each caller here builds
    // and uses the check within one expression.
    const FaultStreams& streams_;
    std::optional<Refusal> refusal_;
};

} // namespace

std::vector<std::string> captureStreams(const Preset& preset)
{
    std::vector<std::string> streams;
    int mono = 0;
    // One "color" stream is added however many cameras support color.
    if (std::any_of(preset.cameras.begin(), preset.cameras.end(),
                    [](const auto& camera) { return has(camera, CameraSensorType::COLOR); }))
        streams.emplace_back("color");
    // Each mono camera adds a stream under its own name, in preset order.
    for (const auto& camera : preset.cameras)
        if (has(camera, CameraSensorType::MONO)) {
            streams.push_back(camera.name);
            ++mono;
        }
    // A stereo pair makes depth and the rectified pictures.
    if (mono >= 2) {
        streams.emplace_back("depth");
        streams.emplace_back("rectifiedRight");
    }
    if (!preset.imu.empty())
        streams.emplace_back("imu");
    return streams;
}

FaultStreams faultStreams(const SimDevice& device)
{
    FaultStreams streams;
    streams.capture = captureStreams(device.preset());
    // Only a running session contributes graph streams. Otherwise graphRunning stays false and the
    // check covers capture streams only.
    if (const auto session = device.session(); session && session->running()) {
        std::tie(streams.outputs, streams.inputs) = session->streamNames();
        streams.graphRunning = true;
    }
    return streams;
}

void checkFaultStreams(const ConfigNode& node, const Faults& faults, const FaultStreams& streams)
{
    if (auto refusal = StreamCheck(streams).first(faults))
        node.refuseMember(refusal->key, refusal->value, refusal->rule);
}

void checkFaultStreams(const std::string& mxid, const Faults& faults, const FaultStreams& streams)
{
    // The value goes through dump, so a name appears quoted, as in faults.frames[0].stream "colr":
    // RULE.
    if (auto refusal = StreamCheck(streams).first(faults))
        throw std::invalid_argument("Simulated device " + mxid + ": faults." + refusal->key + " " +
                                    refusal->value.dump() + ": " + refusal->rule);
}

} // namespace daisim
