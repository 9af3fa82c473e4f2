// A device's clock: nanoseconds since its simulated boot. The host time of a device time
// is the host's steady clock at that boot plus the device time.
#pragma once

#include <chrono>

#include "depthai/pipeline/datatype/Buffer.hpp"

namespace daisim {

struct DeviceClock {
    using Clock = std::chrono::steady_clock;

    // The device reads `bootTime` now.
    explicit DeviceClock(std::chrono::nanoseconds bootTime) : hostBoot(Clock::now() - bootTime) {}

    std::chrono::nanoseconds now() const { return Clock::now() - hostBoot; }
    dai::TimePoint device(std::chrono::nanoseconds time) const
    {
        return dai::TimePoint(std::chrono::duration_cast<Clock::duration>(time));
    }
    dai::TimePoint host(std::chrono::nanoseconds time) const
    {
        return hostBoot + std::chrono::duration_cast<Clock::duration>(time);
    }

    Clock::time_point hostBoot;
};

} // namespace daisim
