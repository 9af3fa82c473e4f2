/*
 * Turns a parser's stopping offset into a line and a column, and names the byte found there or the
 * end of the text.
 */
#include "utility/ParseErrorText.h"

#include <algorithm>

#include <fmt/format.h>

namespace kx::utility {

std::string parseErrorText(std::string_view text, std::size_t bytesRead)
{
    if (text.empty())
        return "the text is empty";
    // Past the end: the parser wanted more than there was.
    const std::size_t at = std::min(bytesRead > 0 ? bytesRead - 1 : 0, text.size());
    // The stop byte is the last one read: bytesRead 3 means offset 2, and 0 also means offset 0.
    const std::string_view before = text.substr(0, at);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t lineStart = before.rfind('\n');
    const std::size_t column = at - (lineStart == std::string_view::npos ? 0 : lineStart + 1) + 1;
    if (at == text.size())
        return fmt::format("line {} column {}: the text ends before it is complete", line, column);
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte >= 0x7F)
        return fmt::format("line {} column {}: unexpected byte 0x{:02X}", line, column, byte);
    return fmt::format("line {} column {}: unexpected '{}'", line, column, static_cast<char>(byte));
}

} // namespace kx::utility
