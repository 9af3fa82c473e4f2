// A time of the device clock, split into seconds and nanoseconds.
#pragma once

#include <chrono>
#include <cstdint>

namespace dai {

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

} // namespace dai
