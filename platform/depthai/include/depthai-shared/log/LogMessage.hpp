// One log message sent by a device.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "depthai-shared/log/LogLevel.hpp"

namespace dai {

// A time of the device clock, split into seconds and nanoseconds.
struct Timestamp {
    std::int64_t sec = 0;
    std::int64_t nsec = 0;
    std::chrono::time_point<std::chrono::steady_clock, std::chrono::steady_clock::duration> get() const
    {
        using namespace std::chrono;
        return time_point<steady_clock, steady_clock::duration>(
            duration_cast<steady_clock::duration>(seconds(sec) + nanoseconds(nsec)));
    }
};

struct LogMessage {
    std::string nodeIdName;
    LogLevel level = LogLevel::TRACE;
    Timestamp time;
    std::size_t colorRangeStart = 0;
    std::size_t colorRangeEnd = 0;
    std::string payload;
};

} // namespace dai
