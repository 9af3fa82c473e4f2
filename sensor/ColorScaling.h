// How the colour camera turns its sensor's picture into the size the patch asked for:
// scaled down in the image processor, then cropped about the centre.
#pragma once

#include <optional>

#include "depthai/pipeline/node/ColorCamera.hpp"
#include "media/SizeBase.h"

namespace kx::Sensor {

struct ColorScaling {
    int ispNumerator = 1;
    int ispDenominator = 1;
    kx::media::SizeBase<int> video;
    // Top-left corner of the centred video inside the scaled picture, as fractions of it.
    float cropX = 0.0f;
    float cropY = 0.0f;
};

// The sensor's pixel size in a mode; std::invalid_argument for a value outside the enumeration.
kx::media::SizeBase<int> colorSensorSize(dai::ColorCameraProperties::SensorResolution resolution);

// Nothing when the sensor is as wide as the request. Otherwise 480 lines scale by 4/9 and
// other heights by the ratio of the widths; 768 lines have no scale that keeps a sensor's
// aspect and throw std::invalid_argument "Invalid resolution color WxH".
std::optional<ColorScaling> colorScaling(kx::media::SizeBase<int> requested, kx::media::SizeBase<int> sensor);

} // namespace kx::Sensor
