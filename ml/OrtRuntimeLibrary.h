// The inference runtime's flat interface, taken from its library when first needed.
#pragma once

#include "ml/OrtApi.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

// The interface version this system is written against; newer runtimes still offer it. 18 is
// the first whose sessions take a model's external data from memory.
inline constexpr std::uint32_t ortApiVersion = 18;

// Loads `library` (from the external's folder, else by the system's search) and asks its
// base entry point for the interface of ortApiVersion. The runtime's usage telemetry is
// switched off first, for the whole process: ORT_DISABLE_TELEMETRY is 1 from then on.
// Throws std::runtime_error when the library cannot be loaded, has no entry point, or does
// not offer that version; kx::EnvVarError when the telemetry cannot be switched off, and
// then nothing is loaded.
const OrtApi& loadOrtApi(std::string_view library);

// The version that `library` reports of itself, such as "1.30.0", loaded as loadOrtApi
// loads it; no environment is made, so nothing starts in it. Throws as loadOrtApi does when
// the library cannot be loaded or has no entry point, and std::runtime_error when it
// reports no version.
std::string ortRuntimeVersion(std::string_view library);

} // namespace kx
