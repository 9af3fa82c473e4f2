#include "utility/ControlCharacters.h"

namespace kx::utility {

bool isControlCharacter(char c) noexcept
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

namespace {

std::string escapeText(std::string_view text, bool keepLineEnds)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (!isControlCharacter(c) || (keepLineEnds && c == '\n')) {
            escaped += c;
            continue;
        }
        switch (c) {
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        default: {
            const auto byte = static_cast<unsigned char>(c);
            escaped += "\\x";
            escaped += hex[byte >> 4];
            escaped += hex[byte & 0x0F];
        }
        }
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
