// The threads that run the process's sessions: the runtime's own pools, one set for the whole
// process rather than one per session, whose workers sleep while they wait for work.
#pragma once

#include "ml/OrtApi.h"

namespace kx {

// The environment's pools: the runtime's own thread counts (one per core), no spinning.
Ort::ThreadingOptions processThreadPools();

// Makes a session run on the environment's pools, never on pools of its own, and never spin.
void useProcessThreadPools(Ort::SessionOptions& options);

} // namespace kx
