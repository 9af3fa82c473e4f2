// A test's view of one simulated device: what happened to it, and ways to drive it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "daisim/DeviceSpec.hpp"
#include "depthai/device/DeviceInfo.hpp"
#include "depthai/log/LogLevel.hpp"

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
    explicit DeviceHandle(std::shared_ptr<SimDevice> device);

    const std::string& mxid() const;
    DeviceSpec spec() const;

    // Observation.
    dai::XLinkDeviceState_t state() const;
    bool isOpen() const;
    int openCount() const;
    // The graph last started: {"nodes": [...], "connections": [...], "xlinkChunkSize",
    // "openVinoVersion"}; each node has "id", "type", "properties" (a stereo mesh as its
    // floats), "inputs" and, where it has them, "initialControl" or "initialConfig" with
    // exactly the settings made. Null before any start.
    nlohmann::json lastGraph() const;
    // Every control and stereo configuration sent: [{"stream", "tick", "type", "fields"}].
    nlohmann::json controlLog() const;
    Projector projector() const;
    float systemInformationLoggingRate() const;
    // The discovery calls that named this device, in order: "getAllAvailableDevices",
    // "getDeviceByMxId", "getDeviceByName".
    std::vector<std::string> lookups() const;
    // {"delivered": n, "dropped": n} over every output stream of the open device.
    nlohmann::json stats() const;

    // Driving.
    Faults faults() const;
    void setFaults(const Faults& faults);
    void updateFaults(const std::function<void(Faults&)>& change);
    // Queues a device log on the open device, delivered after `delay` when its level is at
    // least the device's log level. Throws std::logic_error when the device is not open.
    void injectLog(dai::LogLevel level, const std::string& text,
                   std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Step mode: produces n ticks of the running graph on the calling thread.
    void step(int ticks = 1);
    // Waits until the reader threads delivered everything produced, callbacks included.
    // False when that did not happen within the timeout (a blocked queue, say).
    bool drain(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    std::shared_ptr<SimDevice> device_;
};

} // namespace daisim
