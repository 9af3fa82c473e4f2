#include "sensor/StampRecord.h"

namespace kx::Sensor {

void StampRecord::note(std::int64_t sequence, HostTime time)
{
    entries_[next_] = {sequence, time};
    next_ = (next_ + 1) % capacity;
    if (size_ < capacity)
        ++size_;
}

std::optional<StampRecord::HostTime> StampRecord::cameBy(std::int64_t sequence) const
{
    // The earliest arrival among it and later frames: stamps may come out of order.
    std::optional<HostTime> by;
    for (std::size_t i = 0; i < size_; ++i)
        if (entries_[i].sequence >= sequence && (!by || entries_[i].time < *by))
            by = entries_[i].time;
    return by;
}

} // namespace kx::Sensor
