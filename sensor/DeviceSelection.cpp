#include "sensor/DeviceSelection.h"

#include <stdexcept>
#include <string_view>
#include <tuple>
#include <vector>

namespace kx::Sensor {
namespace {

constexpr std::string_view ipPrefix = "ip:";

// Lookup by USB path or IP address is our camera layer's own addition; the vendor's
// library has no such call, so this is the one place that uses it.
std::tuple<bool, dai::DeviceInfo> deviceByName(std::string_view name)
{
    return dai::DeviceBase::getDeviceByName(std::string{name});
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
    std::tuple<bool, dai::DeviceInfo> lookup;
    if (id.find_first_of(".:") == std::string::npos) {
        lookup = dai::DeviceBase::getDeviceByMxId(id);
    } else {
        std::string_view name = id;
        if (name.starts_with(ipPrefix))
            name.remove_prefix(ipPrefix.size());
        lookup = deviceByName(name);
    }
    auto& [found, info] = lookup;
    if (!found)
        throw std::runtime_error("Sensor not found");
    return info;
}

} // namespace kx::Sensor
