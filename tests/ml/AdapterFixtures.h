// Graphics adapters as a machine might list them, for the device searches.
#pragma once

#include "ml/GraphicsAdapters.h"

#include <optional>
#include <vector>

namespace kx::test {

// Each 16-bit group of the value, from high to low, is one part of the dotted version written
// beside it.
inline constexpr std::uint64_t nvidiaDriver = 0x001F'0000'000F'0E27; // 31.0.15.3623
inline constexpr std::uint64_t intelDriver = 0x001F'0000'0065'0004;  // 31.0.101.4

inline GraphicsAdapter nvidiaAdapter()
{
    return {"NVIDIA GeForce RTX 4090", 0x10DE, 0x2684, 0, nvidiaDriver, "0000:01:00.0"};
}

inline GraphicsAdapter basicRenderAdapter()
{
    return {"Microsoft Basic Render Driver", 0x1414, 0x8C, 2, 1, ""};
}

inline GraphicsAdapter intelAdapter()
{
    return {"Intel(R) Arc(TM) A770", 0x8086, 0x56A0, 0, intelDriver, "0000:04:00.0"};
}

inline GraphicsAdapterSource adaptersOf(std::vector<GraphicsAdapter> adapters)
{
    // The vector is captured by copy, so every call of the source answers the same list, even
    // after the argument is gone.
    return [adapters] { return std::optional<std::vector<GraphicsAdapter>>(adapters); };
}

// An enumeration that cannot start.
inline GraphicsAdapterSource noEnumeration()
{
    // An empty optional, not an empty vector, marks the enumeration that failed.
    return [] { return std::optional<std::vector<GraphicsAdapter>>(); };
}

} // namespace kx::test
