#include "utility/ControlCharacters.h"

namespace kx::utility {

bool isControlCharacter(char c) noexcept
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

std::string escapeControlCharacters(std::string_view text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (!isControlCharacter(c)) {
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

} // namespace kx::utility
