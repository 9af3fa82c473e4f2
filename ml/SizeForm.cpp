#include "ml/SizeForm.h"

#include "utility/ToInt.h"

#include <cstddef>

namespace kx {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The classic locale's whitespace, which the expression's \s means.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The length of "-?\d+" at the start of the text; 0 when there is none. Digits are taken
// greedily: a shorter match could never be followed by what the form allows next.
std::size_t integerLength(std::string_view text)
{
    std::size_t length = !text.empty() && text.front() == '-' ? 1 : 0;
    const std::size_t digitsStart = length;
    while (length < text.size() && isDigit(text[length]))
        ++length;
    return length == digitsStart ? 0 : length;
}

// "(?:\s.*)?": nothing, or whitespace and then anything but the line breaks that '.' skips.
bool isTail(std::string_view text)
{
    return text.empty() || (isSpace(text.front()) && text.find_first_of("\n\r", 1) == std::string_view::npos);
}

} // namespace

// Scanned by hand rather than with std::regex, whose recursive matcher can exhaust the
// stack on a long symbol; the accepted texts are the expression's.
std::optional<media::SizeBase<int>> parseSizeForm(std::string_view text)
{
    const std::size_t first = integerLength(text);
    if (first == 0 || first == text.size() || text[first] == '.')
        return std::nullopt;
    const std::string_view rest = text.substr(first + 1);
    const std::size_t second = integerLength(rest);
    if (second == 0 || !isTail(rest.substr(second)))
        return std::nullopt;
    const auto width = utility::toInt(text.substr(0, first));
    const auto height = utility::toInt(rest.substr(0, second));
    if (!width || !height)
        return std::nullopt;
    return media::SizeBase<int>{*width, *height};
}

} // namespace kx
