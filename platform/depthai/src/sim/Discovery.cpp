// Discovery over the registry: devices in registry order, open ones left out.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "LibraryLog.hpp"
#include "SimDevice.hpp"
#include "TimeScale.hpp"
#include "daisim/Registry.hpp"
#include "depthai/device/DeviceBase.hpp"

namespace dai {
namespace {

using daisim::SimDevice;

constexpr std::chrono::milliseconds defaultSearchTimeout{3000};

// How long a lookup waits for a device that is about to be plugged in.
std::chrono::nanoseconds searchTimeout()
{
    const char* text = std::getenv("DEPTHAI_SEARCH_TIMEOUT");
    if (text == nullptr || *text == '\0')
        return daisim::scaled(defaultSearchTimeout);
    char* end = nullptr;
    const long long ms = std::strtoll(text, &end, 10);
    if (*end != '\0' || ms < 0) {
        libraryLog().warn("DEPTHAI_SEARCH_TIMEOUT value invalid: {}", text);
        return daisim::scaled(defaultSearchTimeout);
    }
    return daisim::scaled(std::chrono::milliseconds(ms));
}

void throwIfListingFails(const std::vector<std::shared_ptr<SimDevice>>& devices)
{
    for (const auto& device : devices)
        if (auto text = device->faults().listingThrows)
            throw std::runtime_error(*text);
}

// The first available device that matches, in the order the states are given; waits up
// to the search time-out for a matching device that is about to be plugged in.
std::tuple<bool, DeviceInfo> lookUp(const std::function<bool(const SimDevice&)>& matches,
                                    std::initializer_list<XLinkDeviceState_t> states, const char* call)
{
    const auto deadline = SimDevice::Clock::now() + searchTimeout();
    while (true) {
        const auto now = SimDevice::Clock::now();
        const auto devices = daisim::registry().snapshot();
        std::optional<SimDevice::Clock::time_point> soonest;
        for (XLinkDeviceState_t state : states)
            for (const auto& device : devices) {
                if (!matches(*device))
                    continue;
                if (device->available(now) && device->info().state == state) {
                    device->recordLookup(call);
                    return {true, device->info()};
                }
                if (auto at = device->pluggedInAt(now); at && (!soonest || *at < *soonest))
                    soonest = at;
            }
        if (!soonest || *soonest > deadline)
            return {false, DeviceInfo()};
        std::this_thread::sleep_until(*soonest);
    }
}

} // namespace

std::vector<DeviceInfo> DeviceBase::getAllAvailableDevices()
{
    const auto devices = daisim::registry().snapshot();
    throwIfListingFails(devices);
    const auto now = SimDevice::Clock::now();
    std::vector<DeviceInfo> found;
    for (const auto& device : devices)
        if (device->available(now)) {
            device->recordLookup("getAllAvailableDevices");
            found.push_back(device->info());
        }
    return found;
}

std::tuple<bool, DeviceInfo> DeviceBase::getDeviceByMxId(std::string mxId)
{
    return lookUp([&](const SimDevice& d) { return d.mxid() == mxId; }, {X_LINK_UNBOOTED, X_LINK_BOOTLOADER},
                  "getDeviceByMxId");
}

std::tuple<bool, DeviceInfo> DeviceBase::getDeviceByName(std::string name)
{
    return lookUp([&](const SimDevice& d) { return d.info().name == name; }, {X_LINK_UNBOOTED, X_LINK_BOOTLOADER},
                  "getDeviceByName");
}

std::tuple<bool, DeviceInfo> DeviceBase::getFirstAvailableDevice(bool)
{
    auto devices = getAllAvailableDevices();
    if (devices.empty())
        return {false, DeviceInfo()};
    return {true, devices.front()};
}

} // namespace dai
