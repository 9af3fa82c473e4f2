// Resident memory sampled through a soak run, and whether it grew. Frames in flight and a
// box reopened with large pictures for a few seconds make single samples swing by hundreds
// of mebibytes; a leak lifts every sample. So growth is the median of the last stretch of
// the run less the median of the warm-up's second half, each stretch half a warm-up long.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace kxsoak {

class MemoryWatch {
public:
    using Clock = std::chrono::steady_clock;

    MemoryWatch(Clock::time_point begin, std::chrono::seconds duration, std::chrono::seconds warmUp);

    void sample(Clock::time_point now, std::size_t resident);

    std::size_t start() const;
    std::size_t end() const;
    std::size_t highest() const;
    // Nothing when the stretch holds no sample.
    std::optional<std::size_t> warmMedian() const;
    std::optional<std::size_t> lastMedian() const;
    // 0 without both medians, or when memory shrank.
    std::size_t growth() const;
    std::chrono::seconds stretch() const { return warmUp_ / 2; }

private:
    std::optional<std::size_t> median(Clock::duration from, Clock::duration to) const;

    Clock::time_point begin_;
    std::chrono::seconds duration_;
    std::chrono::seconds warmUp_;
    std::vector<std::pair<Clock::duration, std::size_t>> samples_;
};

} // namespace kxsoak
