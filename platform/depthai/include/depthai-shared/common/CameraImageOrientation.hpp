// How a camera's image is turned relative to the sensor's readout.
#pragma once

#include <cstdint>

namespace dai {

enum class CameraImageOrientation : std::int32_t {
    AUTO = -1,
    NORMAL,
    HORIZONTAL_MIRROR,
    VERTICAL_FLIP,
    ROTATE_180_DEG,
};

} // namespace dai
