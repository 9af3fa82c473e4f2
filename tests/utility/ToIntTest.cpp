/*
 * Tests that toInt gives a value only for plain decimal text, optionally led by '-', within the
 * int32 range, and nullopt for overflow, '+', whitespace, hex, or empty text.
 */
#include "utility/ToInt.h"

#include <gtest/gtest.h>

namespace {

TEST(ToInt, AcceptsOnlyWholeDecimal32BitTexts)
{
    const std::vector<std::pair<std::string_view, std::optional<std::int32_t>>> cases{
        {"0", 0},
        {"-0", 0},
        {"640", 640},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"12a", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(kx::utility::toInt(text), expected) << '"' << text << '"';
}

} // namespace
