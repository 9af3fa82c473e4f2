// Attribute objects: host objects that describe one attribute of a class (name, type,
// flags, accessors, member offset and element count) and carry its metadata and clip.
#pragma once

#include "platform/max/Objects.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kxhost {

struct Clip {
    double min = 0;
    double max = 0;
    bool useMin = false;
    bool useMax = false;
};

struct AttributeState final : NativeState {
    t_symbol* name = nullptr;
    t_symbol* type = nullptr;
    long flags = 0;
    method get = nullptr;
    method set = nullptr;
    long offset = 0;
    long size = 1;
    std::vector<std::pair<std::string, std::vector<t_atom>>> metadata; // in the order added
    std::optional<Clip> clip;

    const std::vector<t_atom>* meta(std::string_view key) const;
};

AttributeState* attributeState(const void* attr);
t_symbol* attributeName(const t_object* attr);

// The atoms as the clip lets them through, by the attribute's type: an integer attribute
// gets longs within the bounds rounded inwards, a float attribute floats within the bounds,
// any atom (a symbol too) read as a number and a NaN as 0. An attribute of another type
// gets its numbers clamped by their own type and its symbols unchanged.
std::vector<t_atom> applyClip(const AttributeState& attr, const t_atom* argv, long argc);

// Stores metadata under key, replacing what was there.
void setMetadata(AttributeState& attr, std::string key, std::vector<t_atom> atoms);

} // namespace kxhost
