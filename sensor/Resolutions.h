// The camera resolutions a patch can ask for, and the parsing of their texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kx {

struct Resolution {
    std::int32_t width;
    std::int32_t height;
    const char* name;
    std::int32_t sensorResolution; // the camera library's value for this mode
    std::int32_t legacyIndex;      // -1 for none

    // Width, "x", height, " (", name, ")".
    std::string menuText() const;
    // Width, "x", height: the stored attribute value.
    std::string sizeText() const;
};

inline constexpr std::array<Resolution, 4> depthResolutions{{
    {640, 400, "VGA 16:10", 2, -1},
    {640, 480, "VGA 4:3", 3, -1},
    {1280, 720, "HD 16:9", 0, -1},
    {1280, 800, "HD 16:10", 1, -1},
}};

inline constexpr std::array<Resolution, 5> colorResolutions{{
    {832, 480, "WVGA 16:9", 0, -1},
    {1280, 720, "HD 16:9", 0, -1},
    {1920, 1080, "Full HD 16:9", 0, 5},
    {2560, 1440, "QHD 16:9", 1, -1},
    {3840, 2160, "4K UHD 16:9", 1, -1},
}};

// A width and a height separated by one character that is neither a digit nor '.',
// optionally followed by whitespace and anything up to the end of the line (a menu item's
// description). Each is an optional '-' and decimal digits that fit in 32 bits.
std::optional<std::pair<std::int32_t, std::int32_t>> parseResolution(std::string_view text);

// The table row of that size; std::invalid_argument "Invalid resolution ..." otherwise.
Resolution parseDepthResolution(std::string_view text);
Resolution parseColorResolution(std::string_view text);

} // namespace kx
