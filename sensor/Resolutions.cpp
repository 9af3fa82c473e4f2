#include "sensor/Resolutions.h"

#include "utility/EchoedText.h"
#include "utility/ToInt.h"

#include <fmt/format.h>

#include <cctype>
#include <stdexcept>
#include <string>

namespace kx {

std::string Resolution::menuText() const
{
    return fmt::format("{}x{} ({})", width, height, name);
}

std::string Resolution::sizeText() const
{
    return fmt::format("{}x{}", width, height);
}

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An optional '-' and at least one digit at the front of `text`, taken off it; the text
// stays as it was when there is none.
std::optional<std::int32_t> takeNumber(std::string_view& text)
{
    std::size_t end = !text.empty() && text.front() == '-' ? 1 : 0;
    const std::size_t digits = end;
    while (end < text.size() && isDigit(text[end]))
        ++end;
    if (end == digits)
        return std::nullopt;
    const std::string_view number = text.substr(0, end);
    text.remove_prefix(end);
    return utility::toInt(number);
}

// Whitespace, then anything on the same line.
bool isDescription(std::string_view rest)
{
    return !rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())) &&
           rest.find_first_of("\n\r", 1) == std::string_view::npos;
}

} // namespace

// One pass over the text, no recursion and no allocation: a text of any length is answered.
std::optional<std::pair<std::int32_t, std::int32_t>> parseResolution(std::string_view text)
{
    const auto width = takeNumber(text);
    if (!width || text.empty() || isDigit(text.front()) || text.front() == '.')
        return std::nullopt;
    text.remove_prefix(1);
    const auto height = takeNumber(text);
    if (!height || !(text.empty() || isDescription(text)))
        return std::nullopt;
    return std::pair{*width, *height};
}

namespace {

template <std::size_t N>
Resolution findResolution(const std::array<Resolution, N>& table, std::string_view text)
{
    if (const auto size = parseResolution(text))
        for (const auto& row : table)
            if (row.width == size->first && row.height == size->second)
                return row;
    throw std::invalid_argument(fmt::format("Invalid resolution {}{}{}", "", "", utility::echoed(text)));
}

} // namespace

Resolution parseDepthResolution(std::string_view text)
{
    return findResolution(depthResolutions, text);
}

Resolution parseColorResolution(std::string_view text)
{
    return findResolution(colorResolutions, text);
}

} // namespace kx
