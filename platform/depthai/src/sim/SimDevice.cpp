#include "SimDevice.hpp"

#include <stdexcept>

#include "CalibrationModel.hpp"

namespace daisim {

std::string notAvailableText(const std::string& mxid)
{
    return "Device " + mxid + " is not available (in use or disconnected)";
}

SimDevice::SimDevice(DeviceSpec spec, Clock::time_point pluggedIn)
    : spec_(std::move(spec)), preset_(daisim::preset(spec_.preset)),
      eeprom_(spec_.distortionFree ? withoutDistortion(preset_.eeprom) : preset_.eeprom), pluggedIn_(pluggedIn)
{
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

void SimDevice::updateFaults(const std::function<void(Faults&)>& change)
{
    std::lock_guard lock(mutex_);
    change(spec_.faults);
}

bool SimDevice::visible(Clock::time_point now) const
{
    std::lock_guard lock(mutex_);
    return !unplugged_ && !spec_.faults.hidden && now >= pluggedIn_;
}

bool SimDevice::available(Clock::time_point now) const
{
    std::lock_guard lock(mutex_);
    return !unplugged_ && !spec_.faults.hidden && now >= pluggedIn_ && use_ == Use::None &&
           !spec_.faults.inUseElsewhere;
}

std::optional<SimDevice::Clock::time_point> SimDevice::pluggedInAt(Clock::time_point now) const
{
    std::lock_guard lock(mutex_);
    if (unplugged_ || spec_.faults.hidden || now >= pluggedIn_)
        return std::nullopt;
    return pluggedIn_;
}

dai::DeviceInfo SimDevice::info() const
{
    std::lock_guard lock(mutex_);
    const auto idle = spec_.faults.deviceState.value_or(preset_.idleState);
    return dai::DeviceInfo(spec_.name, spec_.mxid, use_ == Use::Device ? dai::X_LINK_BOOTED : idle,
                           preset_.protocol);
}

dai::XLinkDeviceState_t SimDevice::state() const { return info().state; }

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

void SimDevice::unplug()
{
    std::lock_guard lock(mutex_);
    unplugged_ = true;
}

void SimDevice::acquire(Use use)
{
    std::lock_guard lock(mutex_);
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

int SimDevice::countSend(const std::string& stream)
{
    std::lock_guard lock(mutex_);
    return ++sends_[stream];
}

} // namespace daisim
