// A test's view of one simulated device: what happened to it, and ways to drive it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "daisim/DeviceSpec.hpp"
#include "depthai-shared/log/LogLevel.hpp"
#include "depthai/pipeline/datatype/SystemInformation.hpp"
#include "depthai/xlink/XLinkConnection.hpp"

namespace daisim {

class SimDevice;

struct Projector {
    float dotIntensity = 0;
    int dotMask = 0;
    float floodIntensity = 0;
    int floodMask = 0;
};

class DeviceHandle {
public:
    // The library makes handles on its devices; the constructor is not exported.
    [[gnu::visibility("hidden")]] explicit DeviceHandle(std::shared_ptr<SimDevice> device);

    const std::string& mxid() const;
    DeviceSpec spec() const;

    // Observation.
    XLinkDeviceState_t state() const;
    bool isOpen() const;
    int openCount() const;
    // The graph last started: {"nodes": [...], "connections": [...], "xlinkChunkSize",
    // "openVinoVersion"}; each node has "id", "type", "properties" (a stereo mesh as its
    // floats), "inputs" and, where it has them, "initialControl" or "initialConfig" with
    // exactly the settings made. Null before any start.
    nlohmann::json lastGraph() const;
    // Every control and stereo configuration the device read from its input streams:
    // [{"stream", "tick", "type", "fields"}]. A send only queues its message for the queue's
    // writer thread: drainControls() first.
    nlohmann::json controlLog() const;
    Projector projector() const;
    float systemInformationLoggingRate() const;
    // The discovery calls that named this device, in order: "getAllAvailableDevices",
    // "getDeviceByMxId".
    std::vector<std::string> lookups() const;
    // {"delivered": n, "dropped": n} over every output stream of the open device, and the
    // same per stream under "streams": {name: {"delivered", "dropped"}}.
    nlohmann::json stats() const;
    // The index of the tick the open device's graph makes next, which tick-based faults
    // (`FrameFault::fromTick`, `StallFault::fromTick`...) count in; nothing until a graph
    // starts on the open device.
    std::optional<std::int64_t> nextTick() const;

    // Driving. A fault set naming a stream the device does not have (see FaultStreams)
    // changes nothing and throws std::invalid_argument "Simulated device MXID: faults.KEY
    // VALUE: RULE"; so does Registry::add for a spec's faults.
    Faults faults() const;
    void setFaults(const Faults& faults);
    void updateFaults(const std::function<void(Faults&)>& change);
    // The fault set from JSON text in the configuration's form (a device's "faults"), checked
    // as the configuration is: a syntax error, a bad key or a stream the device does not have
    // (see FaultStreams) changes nothing and throws std::invalid_argument "Simulator
    // configuration (inline JSON): faults.KEY VALUE: RULE", for example
    // `faults.frames[0].stream "nosuch": no such stream on this device (its streams: color, ...)`.
    void loadFaults(const std::string& json);
    // The streams a fault may name now.
    FaultStreams faultStreams() const;
    // Queues a device log on the open device, delivered after `delay` when its level is at
    // least the device's log level. Throws std::logic_error when the device is not open.
    void injectLog(dai::LogLevel level, const std::string& text,
                   std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Moves every camera and the IMU of the device together; the next frames show it.
    void setRigPose(const RigPose& pose);
    // Replaces what the cameras see (the scene's JSON form; null for the test room).
    void setScene(const nlohmann::json& scene);
    // The same from a JSON file, checked as the configuration's "scene" is. A file that is not
    // JSON or not a scene changes nothing and throws std::invalid_argument
    // "Simulator configuration FILE: scene: RULE" (or "...: line L, column C: not valid JSON");
    // one that cannot be read, std::runtime_error "Simulator configuration FILE: cannot be read"
    // ("...: is a folder, not a file" for a folder).
    void loadScene(const std::filesystem::path& file);
    // The thermal and load state that SystemLogger nodes report from now on; by default
    // 45 degrees everywhere and every load 0.3.
    void setSystemInformation(const dai::SystemInformation& information);
    dai::SystemInformation systemInformation() const;
    // Sends one report on every SystemLogger of the running graph at once, whatever their
    // rate. Throws std::logic_error when the graph has none.
    void injectSystemInformation(const dai::SystemInformation& information);
    // Unplugs the device now: an open device closes every output queue, each input queue
    // closes at its next write (later sends throw) and the graph stops; it is listed again `reappearAfter` (time-scaled) later, if given.
    void disconnect(std::optional<std::chrono::milliseconds> reappearAfter = std::nullopt);
    // Step mode: produces n ticks of the running graph on the calling thread (a disconnect
    // ends them early) and moves a running IMU firmware update on by n ticks, thirty to a
    // second. Throws std::logic_error when the device is not open or has neither.
    void step(int ticks = 1);
    // Waits until the reader threads delivered everything produced, callbacks included, and
    // the writer threads wrote everything sent. False when that did not happen within the
    // timeout (a blocked queue, a stalled input, say).
    bool drain(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for the writer threads alone; usable in real time too, and true for a device
    // that is not open.
    bool drainControls(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until the writer of an input stream holds a message it is handing to the device
    // (a stalled stream holds it until the stall ends) and nothing else waits behind it.
    // False on timeout; throws std::logic_error when the device is not open and
    // std::invalid_argument for a stream the graph does not have.
    bool waitControlWriting(const std::string& stream, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    std::shared_ptr<SimDevice> device_;
};

} // namespace daisim
