// When a stream's frames (or samples) are due: number k at start + k * period, with the
// period rounded to whole nanoseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace daisim {

class FrameSchedule {
public:
    // `start` is read at every call, so the graph may set it after making its nodes.
    FrameSchedule(const std::chrono::nanoseconds& start, double ratePerSecond);

    std::chrono::nanoseconds period() const { return period_; }
    std::chrono::nanoseconds time(std::int64_t number) const { return start_ + number * period_; }
    // The next number due by `now`, which counts as made; none when the next is later.
    std::optional<std::int64_t> next(std::chrono::nanoseconds now);
    // Numbers due by `time` are never made.
    void skipPast(std::chrono::nanoseconds time);

private:
    const std::chrono::nanoseconds& start_;
    std::chrono::nanoseconds period_;
    std::int64_t next_ = 0;
};

} // namespace daisim
