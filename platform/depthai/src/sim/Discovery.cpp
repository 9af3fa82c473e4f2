// Discovery over the registry: devices in registry order, open ones left out.
#include <chrono>
#include <cstdlib>
#include <optional>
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

// The available device with this MxId, an unbooted one before one in its bootloader, as
// the library's lookup prefers them; waits up to the search time-out for one that is about
// to be plugged in.
std::tuple<bool, DeviceInfo> lookUpMxId(const std::string& mxId)
{
    const auto deadline = SimDevice::Clock::now() + searchTimeout();
    while (true) {
        const auto now = SimDevice::Clock::now();
        const auto devices = daisim::registry().snapshot();
        std::optional<SimDevice::Clock::time_point> soonest;
        for (XLinkDeviceState_t state : {X_LINK_UNBOOTED, X_LINK_BOOTLOADER})
            for (const auto& device : devices) {
                if (device->mxid() != mxId)
                    continue;
                if (device->available(now) && device->info().state == state) {
                    device->recordLookup("getDeviceByMxId");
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

std::tuple<bool, DeviceInfo> DeviceBase::getDeviceByMxId(std::string mxId) { return lookUpMxId(mxId); }

std::tuple<bool, DeviceInfo> DeviceBase::getFirstAvailableDevice(bool)
{
    auto devices = getAllAvailableDevices();
    if (devices.empty())
        return {false, DeviceInfo()};
    return {true, devices.front()};
}

} // namespace dai
