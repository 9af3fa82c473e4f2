/*
 * Encodes bytes as one line of Base64, turning each full group of three bytes into four characters
 * and a last group of one or two bytes into two or three characters, padded with "=" unless
 * stripped.
 */
#include "utility/Base64.h"

#include <string_view>

namespace kx {

std::string base64UrlEncode(std::span<const std::uint8_t> bytes, bool urlSafe, bool stripPadding)
{
    constexpr std::string_view standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr std::string_view urlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const std::string_view alphabet = urlSafe ? urlAlphabet : standard;

    std::string text;
    // Room for the padded length: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[at]} << 16) | (std::uint32_t{bytes[at + 1]} << 8) | bytes[at + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            text.push_back(alphabet[(group >> shift) & 0x3F]);
    }
    const std::size_t rest = bytes.size() - at;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t{bytes[at]} << 16;
        if (rest == 2)
            group |= std::uint32_t{bytes[at + 1]} << 8;
        text.push_back(alphabet[(group >> 18) & 0x3F]);
        text.push_back(alphabet[(group >> 12) & 0x3F]);
        if (rest == 2)
            text.push_back(alphabet[(group >> 6) & 0x3F]);
        // One byte left gives two characters and "==", two bytes give three characters and "=".
        if (!stripPadding)
            text.append(3 - rest, '=');
    }
    return text;
}

} // namespace kx
