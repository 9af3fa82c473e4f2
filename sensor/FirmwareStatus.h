// What firmware a camera runs and what this build could put on it.
#pragma once

#include <string>
#include <vector>

namespace kx::Sensor {

// Rows of seven texts: "version", the id as given, the kind ("bootloader" or "imu"), what
// is installed (the bootloader's kind and type, "embedded", "user" or "factory" then "-usb"
// or "-network"; or the inertial sensor's name), the installed version, "update" when it is
// older than the library's, else "no-update", and the library's version. The bootloader row
// comes first and only when the bootloader reports a flashed version; the inertial sensor's
// only when the camera has one. The errors of finding and connecting to the camera pass on.
std::vector<std::vector<std::string>> firmwareStatus(const std::string& id);

} // namespace kx::Sensor
