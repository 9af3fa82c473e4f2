// Escaping keeps printable text and UTF-8 as they are and leaves no control byte behind.
#include "utility/ControlCharacters.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(ControlCharacters, EachControlByteBecomesAnEscapeAndNothingElseChanges)
{
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"", ""},
        {"plain text, 100% \\ as is", "plain text, 100% \\ as is"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\0\x01\x1f\x7f"s, "\\x00\\x01\\x1F\\x7F"},
        {"\x1b[31mred", "\\x1B[31mred"},
        // Bytes of multi-byte characters are above 0x7F: signed chars must not read as controls.
        {"caf\xc3\xa9 \xe2\x80\xa8", "caf\xc3\xa9 \xe2\x80\xa8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kx::utility::escapeControlCharacters(c.text), c.escaped);
        for (const char ch : kx::utility::escapeControlCharacters(c.text))
            EXPECT_FALSE(kx::utility::isControlCharacter(ch)) << c.escaped;
    }
}

} // namespace
