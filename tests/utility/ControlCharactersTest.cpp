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

// Above 0x7F: the C1 controls are escaped as characters, bytes that are no UTF-8 one by one,
// and every other character stays, whatever its script.
TEST(ControlCharacters, C1ControlsAndBytesThatAreNoUtf8BecomeEscapes)
{
    const struct {
        const char* what;
        std::string text;
        std::string escaped;
    } cases[] = {
        // C1 controls as UTF-8: NEL, CSI, the first and the last of them.
        {"next line", "k\xc2\x85" "forged", "k\\u0085forged"},
        {"control sequence introducer", "\xc2\x9b" "2J", "\\u009B2J"},
        {"first and last C1", "\xc2\x80\xc2\x9f", "\\u0080\\u009F"},
        {"no-break space is no control", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
        // Raw bytes 0x80 to 0x9F, and other lone bytes.
        {"raw CSI byte", "\x9b" "2J", "\\x9B2J"},
        {"raw NEL byte", "a\x85" "b", "a\\x85b"},
        {"lone continuation bytes", "\x80\xbf", "\\x80\\xBF"},
        {"bytes never in UTF-8", "\xc0\xc1\xf5\xff", "\\xC0\\xC1\\xF5\\xFF"},
        // Sequences cut short: by the end of the text, or by a byte that cannot go on.
        {"two-byte lead at the end", "ab\xc3", "ab\\xC3"},
        {"three-byte sequence cut at the end", "\xe2\x82", "\\xE2\\x82"},
        {"four-byte sequence cut by ASCII", "\xf0\x9f\x98z", "\\xF0\\x9F\\x98z"},
        {"lead followed by a lead", "\xc3\xc3\xa9", "\\xC3\xc3\xa9"},
        // Overlong forms, surrogates and values past U+10FFFF.
        {"overlong slash", "\xc0\xaf", "\\xC0\\xAF"},
        {"overlong NUL", "\xc0\x80", "\\xC0\\x80"},
        {"overlong NEL in three bytes", "\xe0\x82\x85", "\\xE0\\x82\\x85"},
        {"overlong in four bytes", "\xf0\x82\x82\xac", "\\xF0\\x82\\x82\\xAC"},
        {"surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        // Well-formed text of other scripts stays, at each length and at the edges of the ranges.
        {"two bytes", "Gr\xc3\xbc\xc3\x9f" "e \xd0\x9c\xd0\xb8\xd1\x80", "Gr\xc3\xbc\xc3\x9f" "e \xd0\x9c\xd0\xb8\xd1\x80"},
        {"three bytes", "\xe6\xb7\xb1\xe5\xba\xa6 \xe2\x82\xac", "\xe6\xb7\xb1\xe5\xba\xa6 \xe2\x82\xac"},
        {"four bytes", "\xf0\x9f\x93\xb7", "\xf0\x9f\x93\xb7"},
        {"edges", "\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
         "\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        // A name that rewrites a line in every way at once.
        {"all at once", "out\x1b\xc2\x85\x9b\r", "out\\x1B\\u0085\\x9B\\r"},
    };
    // None holds a line end: keeping them changes nothing here.
    for (const auto& c : cases) {
        const std::string escaped = kx::utility::escapeControlCharacters(c.text);
        EXPECT_EQ(escaped, c.escaped) << c.what;
        EXPECT_EQ(kx::utility::escapeControlCharacters(escaped), escaped) << c.what << ": escaped again";
        EXPECT_EQ(kx::utility::escapeControlCharactersButLineEnds(c.text), c.escaped) << c.what;
    }
}

// A post of several lines keeps its line ends, and nothing else that could forge one.
TEST(ControlCharacters, LineEndsKeptWhereMeantAndEverythingElseEscaped)
{
    EXPECT_EQ(kx::utility::escapeControlCharactersButLineEnds("first\nsecond\r\xc2\x85\x9b\n"),
              "first\nsecond\\r\\u0085\\x9B\n");
}

// A library's message joins one line of ours: the line ends it closes with go (OpenCV closes
// every message with one), and any other is escaped, as are controls anywhere.
TEST(ControlCharacters, ALibrarysMessageBecomesPartOfOneLine)
{
    const struct {
        const char* what;
        std::string text;
        std::string escaped;
    } cases[] = {
        {"plain", "Device busy", "Device busy"},
        {"nothing", "", ""},
        {"closed with a line end", "OpenCV(4.6.0) in function 'resize'\n", "OpenCV(4.6.0) in function 'resize'"},
        {"closed with several", "busy\r\n\n", "busy"},
        {"line ends alone", "\r\n", ""},
        {"a line end inside", "busy\nerror[kx.oriel] forged", "busy\\nerror[kx.oriel] forged"},
        {"controls and bytes that are no UTF-8", "busy\xc2\x85\x9b\t\n", "busy\\u0085\\x9B\\t"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kx::utility::escapeLibraryMessage(c.text), c.escaped) << c.what;
}

} // namespace
