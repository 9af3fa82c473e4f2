// Whole-text decimal parsing of 32-bit integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kx::utility {

// An optional '-' and decimal digits, nothing else; empty when no digit was read, the
// value does not fit in 32 bits, or anything follows the digits.
std::optional<std::int32_t> toInt(std::string_view text);

} // namespace kx::utility
