/*
 * Looks up each named camera's board socket by exact name; the first match wins, and a name that
 * is absent gives AUTO.
 */
#include "sensor/CameraSockets.h"

namespace kx::Sensor {

CameraSockets findCameraSockets(const std::vector<dai::CameraFeatures>& features)
{
    const auto socketOf = [&features](const char* name) {
        for (const auto& camera : features)
            if (camera.name == name)
                return camera.socket;
        return dai::CameraBoardSocket::AUTO;
    };
    return {socketOf("color"), socketOf("left"), socketOf("right")};
}

} // namespace kx::Sensor
