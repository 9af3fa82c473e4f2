// What one connected camera offers: its socket, name, sensor kinds, focus and modes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "depthai-shared/common/CameraBoardSocket.hpp"
#include "depthai-shared/common/CameraImageOrientation.hpp"
#include "depthai-shared/common/CameraSensorType.hpp"

namespace dai {

// One native sensor mode.
struct CameraSensorConfig {
    std::int32_t width = -1;
    std::int32_t height = -1;
    float minFps = -1;
    float maxFps = -1;
    CameraSensorType type = CameraSensorType::AUTO;
};

struct CameraFeatures {
    CameraBoardSocket socket = CameraBoardSocket::AUTO;
    std::string sensorName;
    std::int32_t width = -1;
    std::int32_t height = -1;
    CameraImageOrientation orientation = CameraImageOrientation::AUTO;
    std::vector<CameraSensorType> supportedTypes;
    bool hasAutofocus = false;
    bool hasAutofocusIC = false;
    std::string name;
    std::vector<CameraSensorConfig> configs;
};

// JSON: one key per member, enumerations as numbers.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CameraSensorConfig, width, height, minFps, maxFps, type)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CameraFeatures, socket, sensorName, width, height, orientation, supportedTypes,
                                   hasAutofocus, hasAutofocusIC, name, configs)

} // namespace dai
