// Handlers go to the host as its generic `method` and are called back with their own
// arguments.
#pragma once

#include "platform/max/MaxApi.h"

namespace kx::max {

// Going through void (*)() says that the change of function type is meant.
template <class F>
method asMethod(F* fn) noexcept
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)()>(fn));
}

} // namespace kx::max
