/*
 * Hands out frame numbers from a start and a rate, each number once, when its time has come.
 */
#include "FrameSchedule.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace daisim {

FrameSchedule::FrameSchedule(const std::chrono::nanoseconds& start, double ratePerSecond)
    : start_(start), period_(std::chrono::nanoseconds(std::llround(1e9 / ratePerSecond)))
{
    // The rounded period is checked too, because rates above 2e9 per second round the period to 0
    // ns.
    if (!(ratePerSecond > 0) || period_.count() <= 0)
        throw std::invalid_argument("A stream needs a positive rate");
}

std::optional<std::int64_t> FrameSchedule::next(std::chrono::nanoseconds now)
{
    if (time(next_) > now)
        return std::nullopt;
    return next_++;
}

void FrameSchedule::skipPast(std::chrono::nanoseconds time)
{
    // With start 0 and period 10 ms, skipping past 25 ms sets next to 3, and next is never
    // lowered.
    if (time >= start_)
        next_ = std::max(next_, (time - start_) / period_ + 1);
}

} // namespace daisim
