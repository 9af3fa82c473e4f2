#include "utility/ControlCharacters.h"

#include <cstddef>
#include <cstdint>

namespace kx::utility {

bool isControlCharacter(char c) noexcept
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

namespace {

constexpr char hex[] = "0123456789ABCDEF";

unsigned char byteAt(std::string_view text, std::size_t at) noexcept
{
    return static_cast<unsigned char>(text[at]);
}

// The length of the well-formed UTF-8 sequence that starts at `at` (2 to 4), or 0 when the
// bytes there are none: the ranges of the Unicode standard's table of well-formed byte
// sequences, which leave out overlong forms, surrogates and values past U+10FFFF.
std::size_t sequenceLength(std::string_view text, std::size_t at) noexcept
{
    const unsigned char lead = byteAt(text, at);
    std::size_t length = 0;
    unsigned char low = 0x80; // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    const unsigned char second = byteAt(text, at + 1);
    if (second < low || second > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byteAt(text, at + i) & 0xC0) != 0x80)
            return 0;
    return length;
}

void appendHex(std::string& out, std::uint32_t value, int digits)
{
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0x0F];
}

void appendAscii(std::string& out, char c, bool keepLineEnds)
{
    if (!isControlCharacter(c) || (keepLineEnds && c == '\n')) {
        out += c;
        return;
    }
    switch (c) {
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\t':
        out += "\\t";
        break;
    default:
        out += "\\x";
        appendHex(out, static_cast<unsigned char>(c), 2);
    }
}

std::string escapeText(std::string_view text, bool keepLineEnds)
{
    std::string escaped;
    escaped.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const unsigned char byte = byteAt(text, at);
        if (byte < 0x80) {
            appendAscii(escaped, text[at], keepLineEnds);
            ++at;
            continue;
        }
        const std::size_t length = sequenceLength(text, at);
        if (length == 0) {
            // Only this byte: what follows it is judged afresh.
            escaped += "\\x";
            appendHex(escaped, byte, 2);
            ++at;
            continue;
        }
        // U+0080 to U+009F are C2 80 to C2 9F.
        if (byte == 0xC2 && byteAt(text, at + 1) <= 0x9F) {
            escaped += "\\u";
            appendHex(escaped, byteAt(text, at + 1), 4);
        } else {
            escaped.append(text.substr(at, length));
        }
        at += length;
    }
    return escaped;
}

} // namespace

std::string escapeControlCharacters(std::string_view text)
{
    return escapeText(text, false);
}

std::string escapeControlCharactersButLineEnds(std::string_view text)
{
    return escapeText(text, true);
}

} // namespace kx::utility
