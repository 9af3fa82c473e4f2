// What identifies this build of the external: the bytes that key its compiled-model cache
// and tag its version in the banner.
#pragma once

#include "ml/ModelCache.h" // kx::buildIdentity, which the start-up fills

#include <cstdint>
#include <vector>

namespace kx {

// The build-id the linker wrote into the library that holds this code: fixed for one build,
// different for another. Throws std::runtime_error when the library carries none.
std::vector<std::uint8_t> readBuildIdentity();

} // namespace kx
