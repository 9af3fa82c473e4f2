// The stereo engine's settings as the start-up and the attribute handlers derive them from
// the object's attributes, so both send the same numbers.
#pragma once

#include <cstdint>

#include "depthai/pipeline/datatype/StereoDepthConfig.hpp"

namespace kx::Sensor {

// @depthvis (mm) / 5, within the engine's 0..127.
std::int32_t leftRightCheckThreshold(std::int32_t depthVisibility) noexcept;

// (1 - @depthconf) * 255 in single precision, truncated: the default 55/255 gives 200, 0.8
// gives 50. The value is first brought into 0..1; NaN counts as 0.
std::int32_t confidenceThreshold(float depthConfidence) noexcept;

// A 7x7 kernel above 480 mono lines, else 5x5.
dai::MedianFilter medianFilter(std::int32_t monoHeight) noexcept;

// Beyond this depth (mm) the threshold filter drops depth.
inline constexpr std::int32_t maximumRange = 10000;

// The depth in millimetres at a disparity of 95 pixels, the nearest the engine can match:
// focal length (pixels) times baseline (cm) times 10 over 95, rounded, in single precision.
std::int32_t minimumRange(float focalLengthPixels, float baselineCm) noexcept;

} // namespace kx::Sensor
