// The fixed menus of the camera settings. Their values are the driver's numbers (its
// AlignData and RotateMethod) as the settings record stores them.
#pragma once

#include "media/FourCC.h"
#include "utility/SymbolicVector.h"

#include <cstdint>
#include <string>

namespace kx::Sensor {

// A colour format: its pixel format beside its menu key.
struct FourCCEntry {
    media::FourCC fourcc;
    std::string key;
    std::string description;
    int value;
    bool enabled;
};

inline const utility::symbolic_vector<utility::SymbolicEntry<std::int32_t>> alignTable{
    {true, "off", "no alignment", 0},
    {true, "depth", "align to depth camera", 1},
    {true, "color", "align to color camera", 2},
    {false, "colorcpu", "align to color camera with host CPU", 3},
};

inline const utility::symbolic_vector<utility::SymbolicEntry<std::int64_t>> transcoderTable{
    {true, "auto", "@opencl device, then cpu", 0},
    {true, "intelmedia", "Intel gpu, then @opencl device, then cpu", 0},
};

inline const utility::symbolic_vector<utility::SymbolicEntry<std::int32_t>> rotateMethodTable{
    {true, "off", "no compensation", 0},
    {false, "elevation", "single elevation angle", 1},
    {true, "gravity", "three axis gravity rotation", 2},
};

inline const utility::symbolic_vector<FourCCEntry> colorFormatTable{
    {media::fourcc::none, "off", "no color", 0, true},
    {media::fourcc::argb, "argb", "alpha red green blue", 1, true},
    {media::fourcc::argb, "argb_disabled", "alpha red green blue; disabled", 2, false},
    {media::fourcc::uyvy, "uyvy", "technically YCbCr", 3, true},
    {media::fourcc::rgb, "rgb", "red green blue", 4, true},
    {media::fourcc::rgba, "rgba", "red green blue alpha, for OpenGL", 5, true},
};

inline const utility::symbolic_vector<utility::KeyedEntry> skeletonFormatTable{
    {"osc", "OSC protocol", 0},
    {"max", "Max messages", 1},
};

} // namespace kx::Sensor
