/*
 * Holds the state of one simulated device behind a single mutex: its spec and faults, whether it
 * is plugged in, who holds it, the records tests read back, and its firmware versions. The
 * constructor takes the calibration from the preset, stripped of distortion when the spec asks. It
 * seeds system information with resting values and builds a scene renderer from the spec's scene
 * and rig pose. visible, available and pluggedInAt read the same unplugged, hidden and
 * plug-in-time conditions, and acquire checks them again with the current time before recording a
 * holder. Every method here takes the mutex (state does so through info) and returns values, not
 * references, so callers on other threads see consistent state.
 */
#include "SimDevice.hpp"

#include <stdexcept>

#include "CalibrationModel.hpp"
#include "scene/SceneJson.hpp"

namespace daisim {

std::string notAvailableText(const std::string& mxid)
{
    return "Device " + mxid + " is not available (in use or disconnected)";
}

namespace {

// A null scene, meaning the spec gave none, falls back to the default scene; any other value goes
// through the scene's JSON conversion.
scene::Scene sceneOf(const nlohmann::json& j)
{
    return j.is_null() ? scene::defaultScene() : j.get<scene::Scene>();
}

// A device that is not too hot and not too busy.
dai::SystemInformation restingState()
{
    dai::SystemInformation info;
    info.chipTemperature = {45, 45, 45, 45, 45};
    info.leonCssCpuUsage.average = 0.3f;
    info.leonMssCpuUsage.average = 0.3f;
    // Each triple is remaining, used and total bytes, and the parts add up: 300 MiB remaining plus
    // 100 MiB used gives a 400 MiB total.
    info.ddrMemoryUsage = {300 << 20, 100 << 20, 400 << 20};
    info.cmxMemoryUsage = {1 << 20, 1 << 20, 2 << 20};
    info.leonCssMemoryUsage = {40 << 20, 20 << 20, 60 << 20};
    info.leonMssMemoryUsage = {40 << 20, 20 << 20, 60 << 20};
    return info;
}

} // namespace

// Copies roll, pitch, yaw and the three translation components field by field into the renderer's
// pose type.
scene::RigPose scenePose(const RigPose& pose)
{
    return {pose.roll, pose.pitch, pose.yaw, {pose.translation[0], pose.translation[1], pose.translation[2]}};
}

// The initialisers run in the header's declaration order. preset_ and eeprom_ read spec_, and
// renderer_ reads spec_.scene, so spec_ must stay declared first. preset_ is a reference, so
// whatever preset() returns must outlive the device. A preset with no IMU reports IMU firmware
// 0.0.0.
SimDevice::SimDevice(DeviceSpec spec, Clock::time_point pluggedIn)
    : spec_(std::move(spec)), preset_(daisim::preset(spec_.preset)),
      eeprom_(spec_.distortionFree ? withoutDistortion(preset_.eeprom) : preset_.eeprom), pluggedIn_(pluggedIn),
      systemInformation_(restingState()), flashedBootloader_(preset_.flashedBootloader),
      imuFirmware_(preset_.imu.empty() ? dai::Version(0, 0, 0) : preset_.imuFirmware), renderer_(std::make_unique<scene::SceneRenderer>(sceneOf(spec_.scene)))
{
    renderer_->setRigPose(scenePose(spec_.rigPose));
}

void SimDevice::setRigPose(const RigPose& pose)
{
    std::lock_guard lock(mutex_);
    spec_.rigPose = pose;
    renderer_->setRigPose(scenePose(pose));
}

void SimDevice::setScene(const nlohmann::json& scene)
{
    // The scene is converted before the lock is taken, so a conversion that throws leaves spec_
    // and the renderer unchanged.
    auto made = sceneOf(scene);
    std::lock_guard lock(mutex_);
    spec_.scene = scene;
    renderer_->setScene(std::move(made));
}

void SimDevice::setSystemInformation(const dai::SystemInformation& information)
{
    std::lock_guard lock(mutex_);
    systemInformation_ = information;
}

dai::SystemInformation SimDevice::systemInformation() const
{
    std::lock_guard lock(mutex_);
    return systemInformation_;
}

// The fault is returned and disarmed in one locked step, so only one caller ever gets it. For
// example, armed at tick 10: a call at tick 9 returns nothing, a call at tick 12 returns the
// fault, and every later call returns nothing.
std::optional<DisconnectFault> SimDevice::takeDisconnect(std::int64_t tick)
{
    std::lock_guard lock(mutex_);
    auto& armed = spec_.faults.disconnect;
    if (!armed || armed->atTick > tick)
        return std::nullopt;
    auto fault = armed;
    armed.reset();
    return fault;
}

DeviceSpec SimDevice::spec() const
{
    std::lock_guard lock(mutex_);
    return spec_;
}

Faults SimDevice::faults() const
{
    std::lock_guard lock(mutex_);
    return spec_.faults;
}

void SimDevice::setFaults(const Faults& faults)
{
    std::lock_guard lock(mutex_);
    spec_.faults = faults;
}

// The change runs while the mutex is held, so it must not call back into this device; std::mutex
// is not recursive and the call would deadlock.
void SimDevice::updateFaults(const std::function<void(Faults&)>& change)
{
    std::lock_guard lock(mutex_);
    change(spec_.faults);
}

// A plug-in time in the future, set by the constructor or by a delayed unplug, keeps the device
// out of discovery until that time.
bool SimDevice::visible(Clock::time_point now) const
{
    std::lock_guard lock(mutex_);
    return !unplugged_ && !spec_.faults.hidden && now >= pluggedIn_;
}

// Adds two conditions to visible: nobody holds the device, and the inUseElsewhere fault is off.
// acquire checks the same conditions.
bool SimDevice::available(Clock::time_point now) const
{
    std::lock_guard lock(mutex_);
    return !unplugged_ && !spec_.faults.hidden && now >= pluggedIn_ && use_ == Use::None &&
           !spec_.faults.inUseElsewhere;
}

// Returns a time only while that time is still ahead. A device unplugged for good, hidden, or
// already in gives nullopt.
std::optional<SimDevice::Clock::time_point> SimDevice::pluggedInAt(Clock::time_point now) const
{
    std::lock_guard lock(mutex_);
    if (unplugged_ || spec_.faults.hidden || now >= pluggedIn_)
        return std::nullopt;
    return pluggedIn_;
}

// An open device reports X_LINK_BOOTED. Otherwise a deviceState fault overrides the preset's idle
// state. A bootloader holder leaves the reported state unchanged.
dai::DeviceInfo SimDevice::info() const
{
    std::lock_guard lock(mutex_);
    const auto idle = spec_.faults.deviceState.value_or(preset_.idleState);
    return dai::DeviceInfo(spec_.name, spec_.mxid, use_ == Use::Device ? X_LINK_BOOTED : idle, preset_.protocol,
                           X_LINK_MYRIAD_X, X_LINK_SUCCESS);
}

XLinkDeviceState_t SimDevice::state() const { return info().state; }

void SimDevice::recordLookup(const std::string& call)
{
    std::lock_guard lock(mutex_);
    lookups_.push_back(call);
}

std::vector<std::string> SimDevice::lookups() const
{
    std::lock_guard lock(mutex_);
    return lookups_;
}

// The delayed form also clears unplugged_, so it undoes an earlier permanent unplug; the delay
// counts from now. Neither form releases a current holder.
void SimDevice::unplug(std::optional<std::chrono::nanoseconds> reappearAfter)
{
    std::lock_guard lock(mutex_);
    if (reappearAfter) {
        unplugged_ = false;
        pluggedIn_ = Clock::now() + *reappearAfter;
    } else {
        unplugged_ = true;
    }
}

void SimDevice::acquire(Use use)
{
    std::lock_guard lock(mutex_);
    // A refusal leaves use_ and openCount_ untouched. Only Use::Device raises openCount_, so
    // bootloader connections are not counted as opens.
    if (unplugged_ || spec_.faults.hidden || Clock::now() < pluggedIn_ || use_ != Use::None ||
        spec_.faults.inUseElsewhere)
        throw std::runtime_error(notAvailableText(spec_.mxid));
    use_ = use;
    if (use == Use::Device)
        ++openCount_;
}

void SimDevice::release()
{
    std::lock_guard lock(mutex_);
    use_ = Use::None;
    // Dropping the session here makes session() return null from now on.
    session_.reset();
}

bool SimDevice::isOpen() const
{
    std::lock_guard lock(mutex_);
    return use_ == Use::Device;
}

int SimDevice::openCount() const
{
    std::lock_guard lock(mutex_);
    return openCount_;
}

void SimDevice::setSession(std::weak_ptr<Session> session)
{
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
}

std::shared_ptr<Session> SimDevice::session() const
{
    std::lock_guard lock(mutex_);
    return session_.lock();
}

void SimDevice::setLastGraph(nlohmann::json graph)
{
    std::lock_guard lock(mutex_);
    lastGraph_ = std::move(graph);
}

nlohmann::json SimDevice::lastGraph() const
{
    std::lock_guard lock(mutex_);
    return lastGraph_;
}

void SimDevice::appendControl(nlohmann::json entry)
{
    std::lock_guard lock(mutex_);
    controlLog_.push_back(std::move(entry));
}

nlohmann::json SimDevice::controlLog() const
{
    std::lock_guard lock(mutex_);
    return controlLog_;
}

void SimDevice::updateProjector(const std::function<void(Projector&)>& change)
{
    std::lock_guard lock(mutex_);
    change(projector_);
}

Projector SimDevice::projector() const
{
    std::lock_guard lock(mutex_);
    return projector_;
}

void SimDevice::setSystemInformationLoggingRate(float rate)
{
    std::lock_guard lock(mutex_);
    systemInformationLoggingRate_ = rate;
}

float SimDevice::systemInformationLoggingRate() const
{
    std::lock_guard lock(mutex_);
    return systemInformationLoggingRate_;
}

std::optional<dai::Version> SimDevice::flashedBootloader() const
{
    std::lock_guard lock(mutex_);
    return flashedBootloader_;
}

bool SimDevice::userBootloader() const
{
    std::lock_guard lock(mutex_);
    return userBootloader_;
}

void SimDevice::setFlashedBootloader(const dai::Version& version, bool user)
{
    std::lock_guard lock(mutex_);
    flashedBootloader_ = version;
    userBootloader_ = user;
}

dai::Version SimDevice::imuFirmware() const
{
    std::lock_guard lock(mutex_);
    return imuFirmware_;
}

void SimDevice::finishImuUpdate(const dai::Version& version)
{
    std::lock_guard lock(mutex_);
    imuFirmware_ = version;
    imuFirmwareUpdated_ = true;
}

bool SimDevice::imuFirmwareUpdated() const
{
    std::lock_guard lock(mutex_);
    return imuFirmwareUpdated_;
}

// operator[] creates a missing entry at zero, so the first send on a stream returns 1, the next 2.
int SimDevice::countSend(const std::string& stream)
{
    std::lock_guard lock(mutex_);
    return ++sends_[stream];
}

} // namespace daisim
