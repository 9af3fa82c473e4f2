/*
 * Maps the library's colour and mono sensor-resolution settings to pixel sizes. It also picks the
 * camera a node asks for from a device's camera list and gives the label that messages use for
 * that camera.
 */
#include "SensorModes.hpp"

#include <stdexcept>

namespace daisim {

Size sensorSize(dai::ColorCameraProperties::SensorResolution resolution)
{
    using R = dai::ColorCameraProperties::SensorResolution;
    switch (resolution) {
    case R::THE_1080_P: return {1920, 1080};
    case R::THE_4_K: return {3840, 2160};
    case R::THE_12_MP: return {4056, 3040};
    case R::THE_13_MP: return {4208, 3120};
    case R::THE_720_P: return {1280, 720};
    case R::THE_800_P: return {1280, 800};
    case R::THE_1200_P: return {1920, 1200};
    case R::THE_5_MP: return {2592, 1944};
    case R::THE_4000X3000: return {4000, 3000};
    case R::THE_5312X6000: return {5312, 6000};
    case R::THE_48_MP: return {8000, 6000};
    case R::THE_1440X1080: return {1440, 1080};
    case R::THE_1352X1012: return {1352, 1012};
    case R::THE_2024X1520: return {2024, 1520};
    }
    // Reached only when the value matches no case, such as an integer cast to the enum.
    throw std::invalid_argument("Unknown colour sensor resolution");
}

Size sensorSize(dai::MonoCameraProperties::SensorResolution resolution)
{
    using R = dai::MonoCameraProperties::SensorResolution;
    switch (resolution) {
    case R::THE_720_P: return {1280, 720};
    case R::THE_800_P: return {1280, 800};
    case R::THE_400_P: return {640, 400};
    case R::THE_480_P: return {640, 480};
    case R::THE_1200_P: return {1920, 1200};
    }
    throw std::invalid_argument("Unknown mono sensor resolution");
}

const dai::CameraFeatures* findCamera(const std::vector<dai::CameraFeatures>& cameras, const std::string& name,
                                      dai::CameraBoardSocket socket)
{
    for (const auto& camera : cameras)
        if (name.empty() ? camera.socket == socket : camera.name == name)
            return &camera;
    return nullptr;
}

std::string requestedCamera(const std::string& name, dai::CameraBoardSocket socket)
{
    // With an empty name, the label is the socket's integer value: a socket whose value is 1 gives
    // "socket 1".
    return name.empty() ? "socket " + std::to_string(static_cast<int>(socket)) : name;
}

} // namespace daisim
