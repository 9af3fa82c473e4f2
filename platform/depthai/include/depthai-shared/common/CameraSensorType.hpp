// What kind of image a camera sensor produces.
#pragma once

#include <cstdint>

namespace dai {

enum class CameraSensorType : std::int32_t { AUTO = -1, COLOR = 0, MONO = 1, TOF = 2, THERMAL = 3 };

} // namespace dai
