/*
 * Formats resolutions as text and reads them back. parseResolution pulls a width and height out of
 * text such as "1280x720 (name)", and the two parse functions look that pair up in
 * depthResolutions or colorResolutions and return the matching row. Text made by menuText parses
 * back to its own row, because the pattern allows a space and anything after it.
 */
#include "external/Resolutions.h"

#include "utility/ToInt.h"

#include <fmt/format.h>

#include <regex>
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

std::optional<std::pair<std::int32_t, std::int32_t>> parseResolution(std::string_view text)
{
    // Two integers, each optionally negative, joined by one character that is neither a digit nor
    // a dot, so "640x480" and "640 480" both match; regex_match requires the whole text to match.
    static const std::regex pattern(R"((-?\d+)[^0-9.](-?\d+)(?:\s.*)?)", std::regex::ECMAScript);
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(text.begin(), text.end(), match, pattern))
        return std::nullopt;
    const auto width = utility::toInt(std::string_view(&*match[1].first, static_cast<std::size_t>(match[1].length())));
    const auto height = utility::toInt(std::string_view(&*match[2].first, static_cast<std::size_t>(match[2].length())));
    // If either integer fails to convert, the whole text is refused.
    if (!width || !height)
        return std::nullopt;
    return std::pair{*width, *height};
}

namespace {

template <std::size_t N>
Resolution findResolution(const std::array<Resolution, N>& table, std::string_view text)
{
    // The first row whose width and height both equal the parsed pair wins; text that does not
    // parse and a size found in no row both reach the throw.
    if (const auto size = parseResolution(text))
        for (const auto& row : table)
            if (row.width == size->first && row.height == size->second)
                return row;
    throw std::invalid_argument(fmt::format("Invalid resolution {}{}{}", "", "", text));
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
