// Pixel sizes of the sensor-resolution settings, and the cameras a camera node names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "depthai/common/CameraFeatures.hpp"
#include "depthai/pipeline/node/ColorCamera.hpp"
#include "depthai/pipeline/node/MonoCamera.hpp"

namespace daisim {

struct Size {
    int width = 0;
    int height = 0;
};

Size sensorSize(dai::ColorCameraProperties::SensorResolution resolution);
Size sensorSize(dai::MonoCameraProperties::SensorResolution resolution);

// The camera a node asked for by name (or, without a name, by socket; without either the
// node's default socket). Null when the device has no such camera.
const dai::CameraFeatures* findCamera(const std::vector<dai::CameraFeatures>& cameras, const std::string& name,
                                      dai::CameraBoardSocket socket);

// The label of the camera a node asked for, as device messages name it.
std::string requestedCamera(const std::string& name, dai::CameraBoardSocket socket);

} // namespace daisim
