// Included ahead of every source of the library. The library is compiled with hidden
// visibility; the declarations of its public headers, seen here first, keep the default
// one, so the shared library exports the dai:: interface and the simulator's control
// interface and none of its insides. Third-party headers come first, so their templates
// stay hidden, and so do the insides that the public headers name only to hold them.
#pragma once

#include <nlohmann/json.hpp>

#define KX_DEPTHAI_INSIDE __attribute__((visibility("hidden")))
namespace dai {
class KX_DEPTHAI_INSIDE InputQueueState;
class KX_DEPTHAI_INSIDE OutputQueueState;
class KX_DEPTHAI_INSIDE PipelineState;
} // namespace dai
namespace daisim {
class KX_DEPTHAI_INSIDE Session;
class KX_DEPTHAI_INSIDE SimDevice;
} // namespace daisim
#undef KX_DEPTHAI_INSIDE

#pragma GCC visibility push(default)
#include "daisim/daisim.hpp"
#include "depthai/depthai.hpp"
#pragma GCC visibility pop
