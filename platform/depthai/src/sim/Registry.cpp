/*
 * Keeps the process-wide list of simulated devices behind one mutex, with at most one device per
 * MxId, and builds each device from a DeviceSpec with its appear delay scaled at creation.
 * Construction starts the library log and loads one default device. On first use, registry()
 * replaces that list, once, with the devices of the file named by configVariable. Removing or
 * clearing devices unplugs each one before it leaves the list.
 */
#include "daisim/Registry.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "FaultStreams.hpp"
#include "LibraryLog.hpp"
#include "SimDevice.hpp"
#include "SpecJson.hpp"
#include "TimeScale.hpp"

namespace daisim {

// The library's log exists from here on, so a program can add its sinks before any device is used.
Registry::Registry()
{
    dai::libraryLog();
    loadDefault();
}

namespace {

std::shared_ptr<SimDevice> makeDevice(const DeviceSpec& spec)
{
    // The appear time is fixed here from the time scale in force at creation, so a later scale
    // change does not move it.
    const auto delay = spec.faults.appearAfter ? scaled(*spec.faults.appearAfter) : std::chrono::nanoseconds(0);
    return std::make_shared<SimDevice>(spec, SimDevice::Clock::now() + delay);
}

void addUnique(std::vector<std::shared_ptr<SimDevice>>& devices, std::shared_ptr<SimDevice> device)
{
    // A linear scan by MxId; a taken MxId throws before the push, so the list is left unchanged.
    if (std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d->mxid() == device->mxid(); }))
        throw std::invalid_argument("A simulated device with MxId " + device->mxid() + " is already registered");
    devices.push_back(std::move(device));
}

} // namespace

DeviceHandle Registry::add(const DeviceSpec& spec)
{
    // A device about to be added runs no graph: its capture streams are what is known.
    FaultStreams streams;
    streams.capture = captureStreams(preset(spec.preset));
    // Any throw from this check comes before the device is built or the lock is taken, so nothing
    // is added.
    checkFaultStreams(spec.mxid, spec.faults, streams);
    // Only the uniqueness check and the insert run under the lock, so two concurrent adds with one
    // MxId leave one device and one exception.
    auto device = makeDevice(spec);
    std::lock_guard lock(mutex_);
    addUnique(devices_, device);
    return DeviceHandle(device);
}

bool Registry::remove(const std::string& mxid)
{
    std::lock_guard lock(mutex_);
    auto found = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d->mxid() == mxid; });
    if (found == devices_.end())
        return false;
    (*found)->unplug();
    devices_.erase(found);
    return true;
}

void Registry::clear()
{
    std::lock_guard lock(mutex_);
    for (const auto& device : devices_)
        device->unplug();
    devices_.clear();
}

std::optional<DeviceHandle> Registry::find(const std::string& mxid) const
{
    std::lock_guard lock(mutex_);
    for (const auto& device : devices_)
        if (device->mxid() == mxid)
            return DeviceHandle(device);
    return std::nullopt;
}

DeviceHandle Registry::at(const std::string& mxid) const
{
    // find takes the lock itself, so at holds none.
    if (auto found = find(mxid))
        return *found;
    throw std::invalid_argument("No simulated device has MxId " + mxid);
}

std::vector<DeviceHandle> Registry::devices() const
{
    std::lock_guard lock(mutex_);
    std::vector<DeviceHandle> handles;
    for (const auto& device : devices_)
        handles.emplace_back(device);
    return handles;
}

std::vector<std::shared_ptr<SimDevice>> Registry::snapshot() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy of the pointers, so a caller can iterate without the lock while devices are
    // added or removed.
    return devices_;
}

void Registry::loadConfig(const nlohmann::json& config)
{
    const Config read = readConfig(ConfigNode(config, "(inline JSON)"));
    replace(read.timeScale, read.devices);
}

void Registry::loadConfig(const std::filesystem::path& file)
{
    const nlohmann::json config = parseConfigFile(file);
    const Config read = readConfig(ConfigNode(config, file.string()));
    replace(read.timeScale, read.devices);
}

void Registry::replace(double scale, const std::vector<DeviceSpec>& specs)
{
    // Everything is checked before the list changes; hot-plug delays follow the new scale.
    const double previous = timeScale();
    // The new scale is set before the devices are built, because makeDevice scales their appear
    // delays with it.
    setTimeScale(scale);
    std::vector<std::shared_ptr<SimDevice>> devices;
    try {
        for (const auto& spec : specs)
            addUnique(devices, makeDevice(spec));
    } catch (...) {
        // On any throw, such as a duplicate MxId in the specs, the old scale returns and the old
        // list is untouched.
        setTimeScale(previous);
        throw;
    }
    // clear unplugs the old devices under its own lock, and the new list is installed under a
    // second lock.
    clear();
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
}

void Registry::loadDefault()
{
    clear();
    setTimeScale(1.0);
    add(DeviceSpec{});
}

void Registry::setTimeScale(double scale)
{
    // The global scale and the copy that timeScale() reads change together under the mutex.
    std::lock_guard lock(mutex_);
    daisim::setTimeScale(scale);
    timeScale_ = scale;
}

double Registry::timeScale() const
{
    std::lock_guard lock(mutex_);
    return timeScale_;
}

Registry& registry()
{
    static Registry instance;
    // The lambda runs on the first call, after the default device is loaded; only a set, non-empty
    // variable loads the file. If the load throws, the static is not initialised and the next call
    // tries again.
    static const bool configured = [] {
        if (const char* config = std::getenv(configVariable); config && *config)
            instance.loadConfig(std::filesystem::path(config));
        return true;
    }();
    (void)configured;
    return instance;
}

} // namespace daisim
