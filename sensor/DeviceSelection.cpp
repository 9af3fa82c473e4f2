#include "sensor/DeviceSelection.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kx::Sensor {
namespace {

constexpr std::string_view ipPrefix = "ip:";

// The library looks a device up by name only through its listing: the free device with
// that name (a USB port path or an IP address), one waiting unbooted before one waiting in
// its bootloader, as its lookup by MxId prefers them. Devices in other states cannot be
// opened by name.
std::optional<dai::DeviceInfo> deviceByName(std::string_view name)
{
    const std::vector<dai::DeviceInfo> devices = dai::DeviceBase::getAllAvailableDevices();
    for (const XLinkDeviceState_t state : {X_LINK_UNBOOTED, X_LINK_BOOTLOADER}) {
        const auto found = std::find_if(devices.begin(), devices.end(), [&](const dai::DeviceInfo& device) {
            return device.state == state && device.name == name;
        });
        if (found != devices.end())
            return *found;
    }
    return std::nullopt;
}

std::optional<dai::DeviceInfo> deviceByMxId(const std::string& mxId)
{
    auto [found, info] = dai::DeviceBase::getDeviceByMxId(mxId);
    if (!found)
        return std::nullopt;
    return info;
}

} // namespace

std::string firstAvailableDevice()
{
    std::vector<dai::DeviceInfo> devices;
    try {
        devices = dai::DeviceBase::getAllAvailableDevices();
    } catch (...) {
        // A failed search means the same to the user as an empty one.
        devices.clear();
    }
    if (devices.empty())
        throw std::runtime_error("No unused sensor available");
    return devices.front().getMxId();
}

dai::DeviceInfo findDevice(const std::string& id)
{
    std::optional<dai::DeviceInfo> device;
    if (id.find_first_of(".:") == std::string::npos) {
        device = deviceByMxId(id);
    } else {
        std::string_view name = id;
        if (name.starts_with(ipPrefix))
            name.remove_prefix(ipPrefix.size());
        device = deviceByName(name);
    }
    if (!device)
        throw std::runtime_error("Sensor not found");
    return *device;
}

} // namespace kx::Sensor
