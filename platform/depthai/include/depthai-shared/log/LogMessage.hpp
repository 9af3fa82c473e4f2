// One log message sent by a device.
#pragma once

#include <cstddef>
#include <string>

#include "depthai-shared/common/Timestamp.hpp"
#include "depthai-shared/log/LogLevel.hpp"

namespace dai {

struct LogMessage {
    std::string nodeIdName;
    LogLevel level = LogLevel::TRACE;
    Timestamp time;
    std::size_t colorRangeStart = 0;
    std::size_t colorRangeEnd = 0;
    std::string payload;
};

} // namespace dai
