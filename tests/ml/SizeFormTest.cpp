#include "ml/SizeForm.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <string_view>

namespace {

using kx::parseSizeForm;
using Size = kx::media::SizeBase<int>;

TEST(SizeForm, AcceptsTwoIntegersAroundOneSeparator)
{
    struct Case {
        std::string_view text;
        std::optional<Size> size;
    };
    const Case cases[] = {
        {"256x160", Size{256, 160}},
        {"256*160", Size{256, 160}},
        {"-5x-5", Size{-5, -5}},
        {"5-5", Size{5, 5}},       // the minus sign is a separator like any other
        {"5--5", Size{5, -5}},     // ... and the next one belongs to the number
        {"7 8", Size{7, 8}},
        {"1x2 trailing words", Size{1, 2}},
        {"1x2\tand more", Size{1, 2}},
        {"1x2\n", Size{1, 2}},     // the whitespace itself may be a line break
        {"-0x0", Size{0, 0}},
        {"2147483647x-2147483648", Size{2147483647, -2147483648}},
        {"2147483648x1", std::nullopt}, // beyond 32 bits: no size form
        {"1x-2147483649", std::nullopt},
        {"256.160", std::nullopt},      // a full stop does not separate
        {"256x160.5", std::nullopt},
        {"256x", std::nullopt},
        {"x160", std::nullopt},
        {"256", std::nullopt},
        {"256xx160", std::nullopt},
        {"+1x2", std::nullopt},
        {"--1x2", std::nullopt},
        {"1x2junk", std::nullopt},      // only whitespace may follow the second number
        {"1x2 a\nb", std::nullopt},     // after it, '.' stops at line breaks
        {"1x2 a\rb", std::nullopt},
        {"1x2\n\n", std::nullopt},
        {"", std::nullopt},
        {"resize", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(parseSizeForm(c.text), c.size);
    }
}

TEST(SizeForm, AcceptsExactlyWhatTheRegularExpressionMatches)
{
    // Every text of up to six characters over an alphabet that exercises each part of the
    // form, checked against the standard library's ECMAScript engine.
    const std::regex form(R"((-?\d+)[^0-9.](-?\d+)(?:\s.*)?)", std::regex::ECMAScript);
    const std::string alphabet = "1-.x \n\ra";
    std::string text;
    int accepted = 0;
    const auto visit = [&](auto&& self, std::size_t length) -> void {
        const bool matches = std::regex_match(text, form);
        ASSERT_EQ(parseSizeForm(text).has_value(), matches) << '"' << text << '"';
        accepted += matches ? 1 : 0;
        if (length == 6)
            return;
        for (const char c : alphabet) {
            text.push_back(c);
            self(self, length + 1);
            text.pop_back();
            if (::testing::Test::HasFatalFailure())
                return;
        }
    };
    visit(visit, 0);
    EXPECT_GT(accepted, 1000);
}

TEST(SizeForm, LongTextsAreScannedWithoutRecursion)
{
    const std::string tail(1 << 20, 'a');
    EXPECT_EQ(parseSizeForm("3x4 " + tail), (Size{3, 4}));
    EXPECT_EQ(parseSizeForm(std::string(1 << 20, '9') + "x4"), std::nullopt);
    EXPECT_EQ(parseSizeForm("3x4" + tail), std::nullopt);
    EXPECT_EQ(parseSizeForm(std::string(1 << 20, '-')), std::nullopt);
}

} // namespace
