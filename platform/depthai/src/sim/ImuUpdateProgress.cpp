#include "ImuUpdateProgress.hpp"

#include <algorithm>

#include "TimeScale.hpp"

namespace daisim {

ImuUpdateProgress::ImuUpdateProgress(Mode mode, std::chrono::nanoseconds now) : mode_(mode), start_(now) {}

void ImuUpdateProgress::advance(int ticks)
{
    if (ticks > 0)
        ticks_ += ticks;
}

ImuUpdateStatus ImuUpdateProgress::status(std::chrono::nanoseconds now, const Faults& faults) const
{
    // Whole ticks against whole seconds, so that thirty ticks are exactly a fifth.
    std::int64_t done = 0;
    std::int64_t total = 0;
    if (mode_ == Mode::Step) {
        done = ticks_;
        total = duration.count() * ticksPerSecond;
    } else {
        done = std::max<std::int64_t>(0, (now - start_).count());
        total = std::max<std::int64_t>(1, scaled(duration).count());
    }
    ImuUpdateStatus status;
    // Beyond the total the division is not needed, and cannot overflow.
    status.percent = done >= total ? 100u : static_cast<unsigned>(done * 100 / total);
    if (faults.imuUpdateStuckAt) {
        status.percent = std::min(status.percent, *faults.imuUpdateStuckAt);
        return status;
    }
    if (faults.imuUpdateFailsAt && status.percent >= *faults.imuUpdateFailsAt) {
        status.percent = *faults.imuUpdateFailsAt;
        status.finished = true;
        return status;
    }
    status.finished = status.percent == 100;
    return status;
}

} // namespace daisim
