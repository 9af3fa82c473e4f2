/*
 * Finds a camera by name and returns its first sensor config whose width, height and sensor type
 * match, where the type is the first one the camera supports. An unknown name and an unmatched
 * size each throw std::invalid_argument with their own text.
 */
#include "sensor/SensorMode.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace kx::Sensor {

dai::CameraSensorConfig findSensorMode(const std::vector<dai::CameraFeatures>& features, std::string_view name,
                                       int width, int height)
{
    const auto camera =
        std::find_if(features.begin(), features.end(), [name](const auto& f) { return f.name == name; });
    if (camera == features.end())
        throw std::invalid_argument(fmt::format("Invalid sensor name: {}", name));
    // A camera listing no supported types has nothing to match and falls through to the resolution
    // error.
    if (!camera->supportedTypes.empty()) {
        const auto type = camera->supportedTypes.front();
        for (const auto& config : camera->configs)
            if (config.width == width && config.height == height && config.type == type)
                return config;
    }
    throw std::invalid_argument(fmt::format("Invalid resolution {}{}{}", name, " ", fmt::format("{}x{}", width, height)));
}

} // namespace kx::Sensor
