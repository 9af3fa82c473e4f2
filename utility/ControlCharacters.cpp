/*
 * Escapes control characters and ill-formed UTF-8 in a text. escapeText walks the text one
 * sequence at a time, taking each sequence's length and validity from utf8SequenceAt. The three
 * public functions differ only in whether line feeds stay and whether closing line ends are
 * dropped first.
 */
#include "utility/ControlCharacters.h"

#include "utility/Utf8Sequence.h"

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

void appendHex(std::string& out, std::uint32_t value, int digits)
{
    // With 2 digits the shifts are 4 then 0, so 0x1B gives "1B".
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0x0F];
}

void appendAscii(std::string& out, char c, bool keepLineEnds)
{
    // When line ends are kept only the line feed passes; a carriage return is still escaped.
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
        const std::string_view rest = text.substr(at);
        const Utf8Sequence sequence = utf8SequenceAt(rest);
        const auto lead = static_cast<unsigned char>(rest[0]);
        if (!sequence.wellFormed) {
            // Each byte of the ill-formed span, whose length utf8SequenceAt gives, is escaped on
            // its own.
            for (const char c : rest.substr(0, sequence.length)) {
                escaped += "\\x";
                appendHex(escaped, static_cast<unsigned char>(c), 2);
            }
        } else if (lead < 0x80) {
            appendAscii(escaped, rest[0], keepLineEnds);
        } else if (lead == 0xC2 && static_cast<unsigned char>(rest[1]) <= 0x9F) {
            // U+0080 to U+009F are C2 80 to C2 9F.
            escaped += "\\u";
            appendHex(escaped, static_cast<unsigned char>(rest[1]), 4);
        } else {
            escaped.append(rest.substr(0, sequence.length));
        }
        at += sequence.length;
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

std::string escapeLibraryMessage(std::string_view text)
{
    // find_last_not_of gives npos when the text holds only line ends or nothing, and npos + 1
    // wraps to 0, leaving an empty text; "ab\r\n" keeps 2 bytes.
    return escapeText(text.substr(0, text.find_last_not_of("\r\n") + 1), false);
}

} // namespace kx::utility
