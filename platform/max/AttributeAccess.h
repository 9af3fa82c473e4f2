// Setting and getting attributes the way the host does: finding the attribute (a box
// reaches its Jitter object's), refusing opaque access, clipping, deferring off-main
// accessors to the main thread, calling the accessor and announcing the change.
#pragma once

#include "platform/max/Attributes.h"

#include <optional>
#include <vector>

namespace kxhost {

// A patch is refused what is opaque to the user; code is not.
enum class Origin { patch, code };

struct AttributeTarget {
    t_object* object = nullptr; // what the accessor receives: the box, or its Jitter object
    t_object* attr = nullptr;
    AttributeState* state = nullptr;
};

std::optional<AttributeTarget> resolveAttribute(const void* x, t_symbol* name);

t_max_err setAttribute(const AttributeTarget& target, long argc, const t_atom* argv, Origin origin);

// On success the atoms are host memory handed to the caller (free with sysmem_freeptr).
t_max_err getAttribute(const AttributeTarget& target, long* argc, t_atom** argv, Origin origin);

// The default accessors by type symbol, for attributes made without their own.
t_max_err defaultSet(const AttributeState& attr, t_object* x, long argc, const t_atom* argv);
t_max_err defaultGet(const AttributeState& attr, t_object* x, long* argc, t_atom** argv);

} // namespace kxhost
