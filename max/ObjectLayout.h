// The fields that a Jitter object of ours and the object it wraps both begin with, so
// either pointer leads to the wrapped object through `cpp`. The one description of them:
// the Jitter object's record and the wrapped object's mirror both contain it.
#pragma once

#include "platform/max/MaxApi.h"

#include <cstddef>
#include <type_traits>

namespace kx::max {

struct WrapperHeader {
    t_object ob; // the host's header in a Jitter object; unused space in the wrapped object
    void* cpp;   // the wrapped object, null when there is none
    void* self;  // the Jitter object
    void* box;   // the owning box, null for a Jitter object made without one
};
static_assert(std::is_standard_layout_v<WrapperHeader>);
static_assert(offsetof(WrapperHeader, ob) == 0);
static_assert(offsetof(WrapperHeader, cpp) == sizeof(t_object));
static_assert(offsetof(WrapperHeader, self) == sizeof(t_object) + sizeof(void*));
static_assert(offsetof(WrapperHeader, box) == sizeof(t_object) + 2 * sizeof(void*));
static_assert(sizeof(WrapperHeader) == sizeof(t_object) + 3 * sizeof(void*));

// The wrapped object behind a Jitter object or behind the wrapped object itself.
inline std::byte* wrappedObject(void* x) noexcept
{
    return x ? static_cast<std::byte*>(static_cast<WrapperHeader*>(x)->cpp) : nullptr;
}

// The box of a Jitter object or of the wrapped object; null without one.
inline t_object* boxOfWrapped(void* x) noexcept
{
    return x ? static_cast<t_object*>(static_cast<WrapperHeader*>(x)->box) : nullptr;
}

} // namespace kx::max
