// How far an IMU firmware update running on a device has come. The update takes five
// seconds of device time: in real time those of the device's clock, shortened by the time
// scale; in step mode the ticks the test steps, thirty to a second. The faults can stop it
// short.
#pragma once

#include <chrono>
#include <cstdint>

#include "daisim/DeviceSpec.hpp"
#include "daisim/Faults.hpp"

namespace daisim {

struct ImuUpdateStatus {
    bool finished = false;
    unsigned percent = 0;
};

class ImuUpdateProgress {
public:
    static constexpr std::chrono::seconds duration{5};
    static constexpr std::int64_t ticksPerSecond = 30;

    // Started at device time `now`.
    ImuUpdateProgress(Mode mode, std::chrono::nanoseconds now);

    // Step mode: the device's time moves on by `ticks`.
    void advance(int ticks);
    // Where it stands at device time `now` (ignored in step mode), with the faults armed now.
    ImuUpdateStatus status(std::chrono::nanoseconds now, const Faults& faults) const;

private:
    const Mode mode_;
    const std::chrono::nanoseconds start_;
    std::int64_t ticks_ = 0;
};

} // namespace daisim
