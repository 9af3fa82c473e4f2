// Finds out what a camera can do by opening it with a small graph and asking it.
#pragma once

#include <string>

#include "sensor/HardwareProfile.h"

namespace kx::Sensor {

// Opens the free camera of this MxId with the probe graph, waits up to 10 seconds (of the
// camera library's clock) for the script's "go", reads the camera's features and factory
// calibration, closes the camera and returns its profile. Throws std::runtime_error "No
// unused sensor available" when no free camera has this MxId, and "Failed to identify
// sensor capabilities for " and the id when the answer does not come or is wrong; a
// connected camera without calibration data throws the map's std::out_of_range. The
// camera is closed on every path.
HardwareProfile probeDevice(std::string mxid);

} // namespace kx::Sensor
