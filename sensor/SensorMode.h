// Whether a named camera can run at a native size.
#pragma once

#include <string_view>
#include <vector>

#include "depthai/common/CameraFeatures.hpp"

namespace kx::Sensor {

// The first mode of the camera named `name` with that size and the camera's first supported
// sensor type. std::invalid_argument "Invalid sensor name: NAME" when no camera has the name,
// "Invalid resolution NAME WxH" when it has no such mode.
dai::CameraSensorConfig findSensorMode(const std::vector<dai::CameraFeatures>& features, std::string_view name,
                                       int width, int height);

} // namespace kx::Sensor
