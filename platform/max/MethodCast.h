// The host's own casts between function pointers and the generic `method`; not part of
// the programming interface that externals see.
#pragma once

#include "platform/max/MaxApi.h"

namespace kxhost {

// Function pointers travel as the generic `method` and come back to their own type; going
// through void (*)() says that the change of type is meant.
template <class F>
method as_method(F* fn)
{
    return reinterpret_cast<method>(reinterpret_cast<void (*)()>(fn));
}

template <class F>
F* from_method(method fn)
{
    return reinterpret_cast<F*>(reinterpret_cast<void (*)()>(fn));
}

} // namespace kxhost
