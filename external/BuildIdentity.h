// What identifies this build of the external: the bytes that key its compiled-model cache
// and tag its version in the banner.
#pragma once

#include <cstdint>
#include <vector>

namespace kx {

// Filled once by the module start-up; read-only afterwards.
extern std::vector<std::uint8_t> buildIdentity;

// The build-id the linker wrote into the library that holds this code: fixed for one build,
// different for another. Throws std::runtime_error when the library carries none.
std::vector<std::uint8_t> readBuildIdentity();

} // namespace kx
