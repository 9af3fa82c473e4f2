// The speed a device's USB link runs at; UNKNOWN for devices reached over a network.
#pragma once

#include <cstdint>

namespace dai {

enum class UsbSpeed : std::int32_t { UNKNOWN, LOW, FULL, HIGH, SUPER, SUPER_PLUS };

} // namespace dai
