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

namespace kx::Sensor {

enum class AlignData : int { off = 0, depth = 1, color = 2, colorcpu = 3 };
enum class RotateMethod : int { off = 0, elevation = 1, gravity = 2 };

inline const max::symbolic_vector<max::SymbolicEntry<AlignData>> alignTable{
    {true, "off", "no alignment", AlignData::off},
    {true, "depth", "align to depth camera", AlignData::depth},
    {true, "color", "align to color camera", AlignData::color},
    {false, "colorcpu", "align to color camera with host CPU", AlignData::colorcpu},
};

inline const max::symbolic_vector<max::SymbolicEntry<std::int64_t>> transcoderTable{
    {true, "auto", "@opencl device, then cpu", 0},
    {true, "intelmedia", "Intel gpu, then @opencl device, then cpu", 0},
};

inline const max::symbolic_vector<max::SymbolicEntry<RotateMethod>> rotateMethodTable{
    {true, "off", "no compensation", RotateMethod::off},
    {false, "elevation", "single elevation angle", RotateMethod::elevation},
    {true, "gravity", "three axis gravity rotation", RotateMethod::gravity},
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
