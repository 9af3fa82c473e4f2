// The camera data a probed profile keeps (the factory calibration and the connected
// cameras), the capabilities those cameras decide, and whether a stored profile agrees with
// them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "depthai-shared/common/EepromData.hpp"
#include "depthai/common/CameraFeatures.hpp"
#include "sensor/HardwareProfile.h"

namespace kx::Sensor {

struct ProfileCameras {
    dai::EepromData eeprom;                    // "eeprom"
    std::vector<dai::CameraFeatures> features; // "camerasFeatures"
};

// Reads "eeprom" and "camerasFeatures" of a profile's custom data with the camera library's
// JSON conversions. Throws the JSON library's errors: custom data that is no object, a
// missing key, a value of another type; and std::out_of_range for a number beyond what an
// integer member holds.
ProfileCameras profileCameras(const nlohmann::json& custom);

// The capabilities that follow from the connected cameras; infrared also takes the
// projector drivers.
struct CameraFlags {
    bool depth = false;
    bool pointcloud = false;
    bool color = false;
    bool colorAutoFocus = false;
    bool ir = false;
    bool thermal = false;
};
CameraFlags cameraFlags(const std::vector<dai::CameraFeatures>& cameras, bool depthIlluminator);

// What keeps a profile's camera data from starting the camera, in words: no cameras, a
// camera without factory calibration, or flags that are not those its cameras decide.
// None when the data is usable.
std::optional<std::string> cameraDataProblem(const HardwareCapabilities& cap, const ProfileCameras& cameras);

} // namespace kx::Sensor
