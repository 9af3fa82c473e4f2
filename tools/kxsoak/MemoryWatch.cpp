/*
 * Keeps each resident-memory sample with its offset from the run's start. It reduces the samples
 * to first, last and highest values, and to medians over two windows, each half a warm-up long:
 * one ends at the warm-up and one at the run's planned end.
 */
#include "tools/kxsoak/MemoryWatch.h"

#include <algorithm>

namespace kxsoak {

MemoryWatch::MemoryWatch(Clock::time_point begin, std::chrono::seconds duration, std::chrono::seconds warmUp)
    : begin_(begin), duration_(duration), warmUp_(warmUp)
{
}

void MemoryWatch::sample(Clock::time_point now, std::size_t resident)
{
    samples_.emplace_back(now - begin_, resident);
}

std::size_t MemoryWatch::start() const
{
    return samples_.empty() ? 0 : samples_.front().second;
}

std::size_t MemoryWatch::end() const
{
    return samples_.empty() ? 0 : samples_.back().second;
}

std::size_t MemoryWatch::highest() const
{
    std::size_t most = 0;
    for (const auto& [at, resident] : samples_)
        most = std::max(most, resident);
    return most;
}

// Takes the samples whose offset lies in [from, to], both ends included. For an even count
// nth_element picks the upper middle, so samples 1, 2, 3, 4 give 3.
std::optional<std::size_t> MemoryWatch::median(Clock::duration from, Clock::duration to) const
{
    std::vector<std::size_t> within;
    for (const auto& [at, resident] : samples_)
        if (at >= from && at <= to)
            within.push_back(resident);
    if (within.empty())
        return std::nullopt;
    const auto middle = within.begin() + static_cast<std::ptrdiff_t>(within.size() / 2);
    std::nth_element(within.begin(), middle, within.end());
    return *middle;
}

std::optional<std::size_t> MemoryWatch::warmMedian() const
{
    return median(warmUp_ - stretch(), warmUp_);
}

std::optional<std::size_t> MemoryWatch::lastMedian() const
{
    // The extra second takes in the sample that Run makes just after its loop passes the end.
    return median(duration_ - stretch(), duration_ + std::chrono::seconds(1));
}

std::size_t MemoryWatch::growth() const
{
    const auto warm = warmMedian();
    const auto last = lastMedian();
    return warm && last && *last > *warm ? *last - *warm : 0;
}

} // namespace kxsoak
