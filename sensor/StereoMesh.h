// The rectification mesh the device's depth engine warps the mono images with.
#pragma once

#include <cstdint>
#include <vector>

#include "depthai/device/CalibrationHandler.hpp"
#include "sensor/CameraSockets.h"

namespace kx::Sensor {

// Pixels between mesh samples, both ways; the graph sets the same step.
inline constexpr int stereoMeshStep = 16;

// Each list is the little-endian bytes of 32-bit floats: per row of samples, the (y, x)
// source position of every sample, then two zeros when the width is odd.
struct StereoMesh {
    std::vector<std::uint8_t> left;
    std::vector<std::uint8_t> right;
};

// The mesh of the left and right sockets for mono images of width x height, both rectified
// into the right camera's intrinsics. A size below 1x1 throws std::invalid_argument
// "Invalid resolution depth WxH"; malformed matrices throw std::invalid_argument "Input size
// does not match the specified matrix dimensions".
StereoMesh stereoMesh(const dai::CalibrationHandler& handler, const CameraSockets& sockets, int width, int height);

} // namespace kx::Sensor
