// Base64 text against the standard's own examples, and the URL-safe, unpadded form.
#include "utility/Base64.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Copies the text's characters into bytes so the cases can be written as string literals; both
// flags go straight through to base64UrlEncode.
std::string encode(std::string_view text, bool urlSafe, bool stripPadding)
{
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return kx::base64UrlEncode(bytes, urlSafe, stripPadding);
}

TEST(Base64, EncodesTheStandardsExamples)
{
    struct Case {
        std::string_view bytes;
        const char* padded;
        const char* stripped;
    };
    // Each started group of three bytes gives four characters, padded with one '=' per missing
    // byte: "fooba" is five bytes, so two groups, eight characters, one '='. The stripped form
    // drops the '='. The NUL case needs an explicit length of 3, since a plain literal would end
    // at its first NUL.
    const Case cases[]{
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {"fooba", "Zm9vYmE=", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
        {std::string_view("\0\0\0", 3), "AAAA", "AAAA"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.bytes, false, false), c.padded) << c.bytes;
        EXPECT_EQ(encode(c.bytes, false, true), c.stripped) << c.bytes;
        EXPECT_EQ(encode(c.bytes, true, true), c.stripped) << c.bytes; // no character that differs
    }
}

TEST(Base64, TheUrlSafeAlphabetReplacesOnlyPlusAndSlash)
{
    // 0xFB 0xFF 0xBF splits into the six-bit values 62, 63, 62, 63, the two characters the
    // URL-safe alphabet replaces. 0x3E splits into 15 and 32 with one byte missing, giving "Pg==".
    const std::vector<std::uint8_t> bytes{0xFB, 0xFF, 0xBF, 0x3E};
    EXPECT_EQ(kx::base64UrlEncode(bytes, false, false), "+/+/Pg==");
    EXPECT_EQ(kx::base64UrlEncode(bytes, true, false), "-_-_Pg==");
    EXPECT_EQ(kx::base64UrlEncode(bytes, true, true), "-_-_Pg");
}

TEST(Base64, EveryByteValueOnOneLine)
{
    // 768 bytes, a multiple of three, so no padding. Multiplying by 7, which is odd, hits every
    // byte value once within each block of 256. Adding i / 256 shifts each block.
    std::vector<std::uint8_t> bytes(256 * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    const std::string text = kx::base64UrlEncode(bytes, false, false);
    // 768 / 3 * 4 = 1024 characters.
    EXPECT_EQ(text.size(), bytes.size() / 3 * 4);
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"),
              std::string::npos);
    // Decoded back by hand: each character's six bits, in order.
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> decoded;
    // Rebuilds each 24-bit group from four six-bit indices, then splits it into three bytes; the
    // casts keep the low eight bits.
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j)
            group = (group << 6) | static_cast<std::uint32_t>(alphabet.find(text[i + j]));
        decoded.insert(decoded.end(), {static_cast<std::uint8_t>(group >> 16), static_cast<std::uint8_t>(group >> 8),
                                       static_cast<std::uint8_t>(group)});
    }
    EXPECT_EQ(decoded, bytes);
}

} // namespace
