// The percentages an update shows for what the library reports.
#include "sensor/FirmwareUpdate.h"

#include <algorithm>

namespace kx::Sensor {

std::uint64_t flashPercent(float fraction)
{
    // Clamped before the conversion: NaN fails the first test and counts as nothing done.
    const float f = fraction >= 0.0f ? std::min(fraction, 1.0f) : 0.0f;
    return static_cast<std::uint64_t>(f * 45.0f + 35.0f);
}

std::uint64_t imuUpdatePercent(unsigned percent)
{
    return static_cast<std::uint64_t>(std::min(percent, 100u) * 0.45 + 25.0);
}

} // namespace kx::Sensor
