// One camera's calibration: its size, intrinsics, distortion, lens and placement.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "depthai-shared/common/CameraModel.hpp"
#include "depthai-shared/common/Extrinsics.hpp"

namespace dai {

struct CameraInfo {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t lensPosition = 0;
    std::vector<std::vector<float>> intrinsicMatrix;
    std::vector<float> distortionCoeff;
    Extrinsics extrinsics;
    float specHfovDeg = 0.0f;
    CameraModel cameraType = CameraModel::Perspective;
};

// JSON: one key per member, enumerations as numbers.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CameraInfo, width, height, lensPosition, intrinsicMatrix, distortionCoeff,
                                   extrinsics, specHfovDeg, cameraType)

} // namespace dai
