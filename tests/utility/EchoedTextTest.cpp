#include "utility/EchoedText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kx::utility::echoed;

// Texts of up to 256 characters come back whole; longer ones as their first 256 characters
// and "...", counted in characters, so a character of several bytes is never split; what
// could start a line of its own comes back escaped.
TEST(EchoedText, CutsAfter256CharactersWithoutSplittingOneAndEscapes)
{
    const std::string euro = "\xE2\x82\xAC"; // three bytes, one character
    std::string euros;
    for (int i = 0; i < 300; ++i)
        euros += euro;
    std::string euros256;
    std::string escapedLineEnds256;
    for (int i = 0; i < 256; ++i) {
        euros256 += euro;
        escapedLineEnds256 += "\\n";
    }
    struct Case {
        const char* what;
        std::string text;
        std::string echoed;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"short", "1844301041C1A30F00", "1844301041C1A30F00"},
        {"256 characters", std::string(256, 'k'), std::string(256, 'k')},
        {"257 characters", std::string(257, 'k'), std::string(256, 'k') + "..."},
        {"a megabyte", std::string(1000000, 'k'), std::string(256, 'k') + "..."},
        {"256 characters of 768 bytes", euros256, euros256},
        {"300 characters of three bytes", euros, euros256 + "..."},
        {"a long character at the cut", std::string(255, 'k') + euro + "tail", std::string(255, 'k') + euro + "..."},
        // Repeated on one line: escaped, counted before the escapes.
        {"line ends and controls", "k\nforged\r\xc2\x85\x9b", "k\\nforged\\r\\u0085\\x9B"},
        {"257 line ends", std::string(257, '\n'), escapedLineEnds256 + "..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(echoed(c.text), c.echoed) << c.what;
}

} // namespace
