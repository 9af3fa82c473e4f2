// The ways a device can be connected to a host.
#pragma once

#include <cstdint>

namespace dai {

enum class ConnectionInterface : std::int32_t { USB, ETHERNET, WIFI };

} // namespace dai
