// Severity of a device log message.
#pragma once

#include <cstdint>

namespace dai {

enum class LogLevel : std::int32_t { TRACE = 0, DEBUG, INFO, WARN, ERR, CRITICAL, OFF };

} // namespace dai
