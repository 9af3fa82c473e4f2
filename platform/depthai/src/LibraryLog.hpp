// The library's own log ("depthai"): warnings about the environment and exceptions that
// callbacks threw. Standard error by default; a program may add sinks to it.
#pragma once

#include <memory>

#include <spdlog/logger.h>

namespace dai {

inline constexpr const char* libraryLoggerName = "depthai";

spdlog::logger& libraryLog();

} // namespace dai
