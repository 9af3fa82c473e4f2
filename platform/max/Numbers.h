// Numbers as the host converts them between atom types.
#pragma once

#include "platform/max/MaxApi.h"

#include <cmath>
#include <limits>

namespace kxhost {

// A double as a long: truncated toward zero, saturated at the long's range, NaN as 0.
inline t_atom_long saturatingLong(double value) noexcept
{
    constexpr double limit = 9223372036854775808.0; // 2^63: the first double beyond the range
    if (std::isnan(value))
        return 0;
    if (value >= limit)
        return std::numeric_limits<t_atom_long>::max();
    if (value < -limit)
        return std::numeric_limits<t_atom_long>::min();
    return static_cast<t_atom_long>(value);
}

} // namespace kxhost
