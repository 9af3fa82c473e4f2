// The settings keep exposure and sensitivity in wider or signed integers than the camera
// controls take; these bring a value into the control's range instead of wrapping it.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>

namespace kx::Sensor {

// Negative values become 0 and values beyond the 32-bit unsigned range its maximum; no value
// stays no value.
template <std::signed_integral T>
constexpr std::optional<std::uint32_t> controlValue(std::optional<T> value) noexcept
{
    if (!value)
        return std::nullopt;
    constexpr std::int64_t largest = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*value, 0, largest));
}

} // namespace kx::Sensor
