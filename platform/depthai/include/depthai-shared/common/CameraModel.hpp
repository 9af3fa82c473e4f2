// The lens model a camera's calibration is given in.
#pragma once

#include <cstdint>

namespace dai {

enum class CameraModel : std::int8_t { Perspective = 0, Fisheye = 1, Equirectangular = 2, RadialDivision = 3 };

} // namespace dai
