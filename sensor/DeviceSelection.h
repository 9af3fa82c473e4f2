// Picking a camera: the first free one, or one named by MxId, USB path or IP address.
#pragma once

// The vendor's library declares DeviceInfo elsewhere; DeviceBase brings it in both layers.
#include <depthai/device/DeviceBase.hpp>

#include <string>

namespace kx::Sensor {

// The MxId of the first free camera the library lists. An empty list, or a listing that
// fails, is "No unused sensor available".
std::string firstAvailableDevice();

// The free camera with this id: an MxId (no '.' nor ':'), a USB path, or an IP address,
// optionally written "ip:" plus the address; a path or an address is matched against the
// names the library lists. "Sensor not found" when none matches; the library's own
// exceptions pass through.
dai::DeviceInfo findDevice(const std::string& id);

} // namespace kx::Sensor
