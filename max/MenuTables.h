// The entry kinds of menu tables and the fixed menus of the external.
#pragma once

#include "max/SymbolicVector.h"
#include "media/FourCC.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kx::max {

template <class V>
struct SymbolicEntry {
    bool enabled;
    std::string key;
    std::string description;
    V value;
};

struct FourCCEntry {
    media::FourCC fourcc;
    std::string key;
    std::string description;
    int value;
    bool enabled;
};

// Every entry is offered.
struct KeyedEntry {
    std::string key;
    std::string description;
    int value;
};

// A menu item: the key alone, or key, ": " and the description.
template <class Entry>
std::string menuItemText(const Entry& entry)
{
    return entry.description.empty() ? entry.key : entry.key + ": " + entry.description;
}

// The offered entries as menu items, in table order.
template <class Entry>
std::vector<atom> menuItems(const symbolic_vector<Entry>& table)
{
    std::vector<atom> items;
    for (const auto& entry : table)
        if (isOffered(entry))
            items.emplace_back(std::string_view{menuItemText(entry)});
    return items;
}

} // namespace kx::max

// The menus of the camera settings. Their values are the driver's numbers (its AlignData and
// RotateMethod) as the settings record stores them, so the wrapper needs nothing of the driver.
namespace kx::Sensor {

inline const max::symbolic_vector<max::SymbolicEntry<std::int32_t>> alignTable{
    {true, "off", "no alignment", 0},
    {true, "depth", "align to depth camera", 1},
    {true, "color", "align to color camera", 2},
    {false, "colorcpu", "align to color camera with host CPU", 3},
};

inline const max::symbolic_vector<max::SymbolicEntry<std::int64_t>> transcoderTable{
    {true, "auto", "@opencl device, then cpu", 0},
    {true, "intelmedia", "Intel gpu, then @opencl device, then cpu", 0},
};

inline const max::symbolic_vector<max::SymbolicEntry<std::int32_t>> rotateMethodTable{
    {true, "off", "no compensation", 0},
    {false, "elevation", "single elevation angle", 1},
    {true, "gravity", "three axis gravity rotation", 2},
};

inline const max::symbolic_vector<max::FourCCEntry> colorFormatTable{
    {media::fourcc::none, "off", "no color", 0, true},
    {media::fourcc::argb, "argb", "alpha red green blue", 1, true},
    {media::fourcc::argb, "argb_disabled", "alpha red green blue; disabled", 2, false},
    {media::fourcc::uyvy, "uyvy", "technically YCbCr", 3, true},
    {media::fourcc::rgb, "rgb", "red green blue", 4, true},
    {media::fourcc::rgba, "rgba", "red green blue alpha, for OpenGL", 5, true},
};

inline const max::symbolic_vector<max::KeyedEntry> skeletonFormatTable{
    {"osc", "OSC protocol", 0},
    {"max", "Max messages", 1},
};

} // namespace kx::Sensor
