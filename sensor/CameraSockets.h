// Which board socket each of the three named cameras sits on.
#pragma once

#include <vector>

#include "depthai/common/CameraBoardSocket.hpp"
#include "depthai/common/CameraFeatures.hpp"

namespace kx::Sensor {

// AUTO (-1) marks a camera the device does not have.
struct CameraSockets {
    dai::CameraBoardSocket color = dai::CameraBoardSocket::AUTO;
    dai::CameraBoardSocket left = dai::CameraBoardSocket::AUTO;
    dai::CameraBoardSocket right = dai::CameraBoardSocket::AUTO;

    friend bool operator==(const CameraSockets&, const CameraSockets&) = default;
};

// The sockets of the cameras named "color", "left" and "right" in a device's feature list.
CameraSockets findCameraSockets(const std::vector<dai::CameraFeatures>& features);

} // namespace kx::Sensor
