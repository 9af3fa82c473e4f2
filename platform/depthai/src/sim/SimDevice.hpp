// One simulated device: its spec and preset, whether it is plugged in and open, and the
// records tests inspect. Shared by the registry, an open session and test handles.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Preset.hpp"
#include "scene/SceneRenderer.hpp"
#include "daisim/DeviceHandle.hpp"
#include "daisim/DeviceSpec.hpp"
#include "depthai/pipeline/datatype/SystemInformation.hpp"
#include "depthai/xlink/XLinkConnection.hpp"

namespace daisim {

class Session;

class SimDevice {
public:
    using Clock = std::chrono::steady_clock;
    // Who holds the device: nobody, an open dai::Device, or a bootloader connection.
    enum class Use { None, Device, Bootloader };

    SimDevice(DeviceSpec spec, Clock::time_point pluggedIn);

    const std::string& mxid() const { return spec_.mxid; }
    DeviceSpec spec() const;
    const Preset& preset() const { return preset_; }
    // The calibration stored on the device, before calibration faults.
    const dai::EepromData& eeprom() const { return eeprom_; }

    Faults faults() const;
    void setFaults(const Faults& faults);
    void updateFaults(const std::function<void(Faults&)>& change);

    // Discovery: plugged in, not hidden, and (for `available`) not open or held elsewhere.
    bool visible(Clock::time_point now) const;
    bool available(Clock::time_point now) const;
    // When a device not yet plugged in will be; nullopt when it is in or never will be.
    std::optional<Clock::time_point> pluggedInAt(Clock::time_point now) const;
    dai::DeviceInfo info() const;
    XLinkDeviceState_t state() const;
    void recordLookup(const std::string& call);
    std::vector<std::string> lookups() const;
    // Leaves discovery; with `reappearAfter` it is plugged in again that much later.
    void unplug(std::optional<std::chrono::nanoseconds> reappearAfter = std::nullopt);
    // The armed disconnect when the graph is about to run tick `tick`, disarmed once taken.
    std::optional<DisconnectFault> takeDisconnect(std::int64_t tick);

    // Exclusive use: an open device or a bootloader connection. Throws the library's
    // "not available" text when the device is absent or in use.
    void acquire(Use use);
    void release();
    bool isOpen() const;
    int openCount() const;
    void setSession(std::weak_ptr<Session> session);
    std::shared_ptr<Session> session() const;

    // Records.
    void setLastGraph(nlohmann::json graph);
    nlohmann::json lastGraph() const;
    void appendControl(nlohmann::json entry);
    nlohmann::json controlLog() const;
    void updateProjector(const std::function<void(Projector&)>& change);
    Projector projector() const;
    void setSystemInformationLoggingRate(float rate);
    float systemInformationLoggingRate() const;
    // Control sends counted per stream, for the send fault.
    int countSend(const std::string& stream);

    // The firmware on the device, kept over connections; flashing and IMU updates change it.
    std::optional<dai::Version> flashedBootloader() const;
    bool userBootloader() const;
    void setFlashedBootloader(const dai::Version& version, bool user);
    dai::Version imuFirmware() const;
    // A finished IMU update: its version, and from now on the device counts as updated.
    void finishImuUpdate(const dai::Version& version);
    bool imuFirmwareUpdated() const;

    // What the cameras see; shared by the open graph and the test handle, and kept over
    // opens so that a stream configuration pays for its ray map once.
    scene::SceneRenderer& renderer() { return *renderer_; }
    void setRigPose(const RigPose& pose);
    void setScene(const nlohmann::json& scene);
    void setSystemInformation(const dai::SystemInformation& information);
    dai::SystemInformation systemInformation() const;

private:
    DeviceSpec spec_;
    const Preset& preset_;
    dai::EepromData eeprom_;
    Clock::time_point pluggedIn_;

    mutable std::mutex mutex_;
    bool unplugged_ = false;
    Use use_ = Use::None;
    int openCount_ = 0;
    std::weak_ptr<Session> session_;
    std::vector<std::string> lookups_;
    nlohmann::json lastGraph_;
    nlohmann::json controlLog_ = nlohmann::json::array();
    Projector projector_;
    float systemInformationLoggingRate_ = 1.0f;
    std::map<std::string, int> sends_;
    dai::SystemInformation systemInformation_;
    std::optional<dai::Version> flashedBootloader_;
    bool userBootloader_ = false;
    dai::Version imuFirmware_;
    bool imuFirmwareUpdated_ = false;
    std::unique_ptr<scene::SceneRenderer> renderer_;
};

// The rig pose in the renderer's terms.
scene::RigPose scenePose(const RigPose& pose);

// The text every open or connect of an unavailable device fails with.
std::string notAvailableText(const std::string& mxid);

} // namespace daisim
