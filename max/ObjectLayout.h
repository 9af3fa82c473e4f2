// The fields that a Jitter object of ours and the object it wraps both begin with, so
// either pointer leads to the wrapped object through `cpp`.
#pragma once

#include "platform/max/MaxApi.h"

#include <cstddef>

namespace kx::max {

struct WrapperHeader {
    t_object header; // the host's header in a Jitter object; unused space in the wrapped object
    void* cpp;       // the wrapped object, null when there is none
    void* self;      // the Jitter object
    void* box;       // the owning box, null for a Jitter object made without one
};

// The wrapped object behind a Jitter object or behind the wrapped object itself.
inline std::byte* wrappedObject(void* x) noexcept
{
    return x ? static_cast<std::byte*>(static_cast<WrapperHeader*>(x)->cpp) : nullptr;
}

} // namespace kx::max
