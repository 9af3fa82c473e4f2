#include "sensor/CameraSockets.h"

namespace kx::Sensor {

CameraSockets findCameraSockets(const std::vector<dai::CameraFeatures>& features)
{
    CameraSockets sockets;
    for (const auto& camera : features) {
        if (camera.name == "color")
            sockets.color = camera.socket;
        else if (camera.name == "left")
            sockets.left = camera.socket;
        else if (camera.name == "right")
            sockets.right = camera.socket;
    }
    return sockets;
}

} // namespace kx::Sensor
