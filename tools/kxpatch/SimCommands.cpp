/*
 * Carries out the sub-commands of the runner's "sim" line on the simulator's global registry of
 * devices. simCommand dispatches on the first word to one handler per command. Each handler checks
 * its word count with requireWords and reads its numbers through ScriptWords. It then acts on the
 * registry or on one device found by its id, and returns the line the runner prints. Usage errors
 * throw std::invalid_argument; errors from the registry or a device pass through unchanged.
 */
#include "tools/kxpatch/SimCommands.h"

#include "daisim/daisim.hpp"
#include "tools/kxpatch/ScriptWords.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kxpatch {
namespace {

// The configuration's bounds on the rig's angles.
constexpr double maxAngle = 360;

void requireWords(const std::vector<std::string>& w, std::size_t least, std::size_t most, const char* usage)
{
    // The bounds are inclusive, and `most` may be npos for a command whose last argument spreads
    // over the rest of the line.
    if (w.size() < least || w.size() > most)
        throw std::invalid_argument(std::string("usage: sim ") + usage);
}

std::string config(const std::vector<std::string>& w)
{
    requireWords(w, 2, 2, "config FILE");
    auto& registry = daisim::registry();
    // The devices listed below are those the registry holds after this load, for example "sim
    // config rig.json: 2 devices (A p step, B q realtime), time scale 1".
    registry.loadConfig(std::filesystem::path(w[1]));
    const auto devices = registry.devices();
    std::string list;
    for (const auto& device : devices) {
        const auto spec = device.spec();
        list += fmt::format("{}{} {} {}", list.empty() ? "" : ", ", spec.mxid, spec.preset,
                            spec.mode == daisim::Mode::Step ? "step" : "realtime");
    }
    return fmt::format("sim config {}: {} device{}{}, time scale {}", w[1], devices.size(),
                       devices.size() == 1 ? "" : "s", list.empty() ? "" : " (" + list + ")", registry.timeScale());
}

// Every open device in step mode makes the ticks, then waits until its readers delivered them.
std::string step(const std::vector<std::string>& w)
{
    requireWords(w, 2, 2, "step N");
    const int ticks = number(w[1], "tick count", 1);
    // The stepping devices are collected before any is stepped, so an empty set is refused before
    // any device is touched.
    std::vector<daisim::DeviceHandle> stepping;
    for (const auto& device : daisim::registry().devices())
        if (device.isOpen() && device.spec().mode == daisim::Mode::Step)
            stepping.push_back(device);
    if (stepping.empty())
        throw std::runtime_error("sim step: no open simulated device is in step mode");
    // Every device gets its ticks before the first drain, so a wait on one device does not hold
    // back the others from starting. The first device that fails to drain ends the command, and
    // the devices after it are not waited on.
    for (auto& device : stepping)
        device.step(ticks);
    std::string names;
    for (auto& device : stepping) {
        if (!device.drain())
            throw std::runtime_error("sim step: simulated device " + device.mxid() +
                                     " did not deliver its frames within the drain's time-out");
        names += (names.empty() ? "" : ", ") + device.mxid();
    }
    return fmt::format("sim step {}: stepped and delivered on {}", ticks, names);
}

std::string faults(const std::vector<std::string>& w, const std::string& text)
{
    requireWords(w, 3, std::string::npos, "faults MXID JSON");
    // Skipping two words ("faults" and the id) keeps the JSON as it was written, inner blanks
    // included, which words() would have split apart.
    const std::string json = rest(rest(text));
    // The simulator reads the JSON first, so a malformed text is reported with its own message.
    // The parse below only shapes the reply: an empty object or array prints "none", and anything
    // else prints in compact form.
    daisim::registry().at(w[1]).loadFaults(json);
    const auto set = nlohmann::json::parse(json);
    return "sim faults " + w[1] + ": " + (set.empty() ? std::string("none") : "set " + set.dump());
}

std::string disconnect(const std::vector<std::string>& w)
{
    requireWords(w, 2, 3, "disconnect MXID [REAPPEAR_MS]");
    std::optional<std::chrono::milliseconds> reappear;
    // A reappearance time of 0 passes the check, because number's lower bound defaults to 0. With
    // no third word, the optional stays empty and is passed on as such.
    if (w.size() == 3)
        reappear = std::chrono::milliseconds(number(w[2], "reappearance time"));
    daisim::registry().at(w[1]).disconnect(reappear);
    return "sim disconnect " + w[1] + ": unplugged" +
           (reappear ? fmt::format(", back after {} ms", reappear->count()) : std::string());
}

// The rig turns where it stands; its translation stays.
std::string pose(const std::vector<std::string>& w)
{
    requireWords(w, 5, 5, "pose MXID ROLL PITCH YAW");
    const double roll = decimal(w[2], "roll", maxAngle);
    const double pitch = decimal(w[3], "pitch", maxAngle);
    const double yaw = decimal(w[4], "yaw", maxAngle);
    auto device = daisim::registry().at(w[1]);
    // Copying the device's current pose and changing only the three angles keeps its other fields.
    auto rigPose = device.spec().rigPose;
    rigPose.roll = roll;
    rigPose.pitch = pitch;
    rigPose.yaw = yaw;
    device.setRigPose(rigPose);
    return fmt::format("sim pose {}: roll {} pitch {} yaw {} degrees", w[1], roll, pitch, yaw);
}

std::string scene(const std::vector<std::string>& w)
{
    requireWords(w, 3, 3, "scene MXID FILE");
    daisim::registry().at(w[1]).loadScene(std::filesystem::path(w[2]));
    return "sim scene " + w[1] + ": loaded " + w[2];
}

} // namespace

std::string simCommand(const std::string& text)
{
    // Only the first word picks the handler. Each handler gets all the words, with the command
    // itself at w[0]. faults also gets the raw text.
    const auto w = words(text);
    const std::string command = w.empty() ? "" : w[0];
    if (command == "config")
        return config(w);
    if (command == "step")
        return step(w);
    if (command == "faults")
        return faults(w, text);
    if (command == "disconnect")
        return disconnect(w);
    if (command == "pose")
        return pose(w);
    if (command == "scene")
        return scene(w);
    if (command.empty())
        throw std::invalid_argument("usage: sim config|step|faults|disconnect|pose|scene ...");
    throw std::invalid_argument("unknown sim command \"" + command +
                                "\": expected config, step, faults, disconnect, pose or scene");
}

} // namespace kxpatch
