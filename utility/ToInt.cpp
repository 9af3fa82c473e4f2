/*
 * Parses the whole text with std::from_chars in base 10: "12" and "-7" pass, while "+7", " 7",
 * "7x" and "" fail.
 */
#include "utility/ToInt.h"

#include <charconv>

namespace kx::utility {

std::optional<std::int32_t> toInt(std::string_view text)
{
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (ec != std::errc{} || ptr != end)
        return std::nullopt;
    return value;
}

} // namespace kx::utility
