// The inference runtime as one process sets it up: its interface, one environment with the
// thread pools every session runs on, the providers it offers with their devices, and the
// CPU memory description of input tensors.
#pragma once

#include "ml/InferencePlatform.h"
#include "ml/InferenceProviders.h"
#include "ml/OrtApi.h"

#include <optional>
#include <string>

namespace kx {

class InferenceRuntime {
public:
    // The set-up: loads the runtime, makes the environment, discovers the providers, makes
    // the memory description and registers the visitor of output tensors as frames. It never throws: a failure ends it, and what was made
    // before stays (no runtime: no providers at all).
    explicit InferenceRuntime(const InferencePlatform& platform) noexcept;
    InferenceRuntime(const InferenceRuntime&) = delete;
    InferenceRuntime& operator=(const InferenceRuntime&) = delete;

    const InferenceProviders& providers() const noexcept { return providers_; }
    // Null when the set-up ended before making them.
    const Ort::Env* environment() const noexcept { return environment_ ? &*environment_ : nullptr; }
    const Ort::MemoryInfo* cpuMemory() const noexcept { return cpuMemory_ ? &*cpuMemory_ : nullptr; }

private:
    // Released in reverse: the providers, the memory description, the environment.
    std::optional<Ort::Env> environment_;
    std::optional<Ort::MemoryInfo> cpuMemory_;
    InferenceProviders providers_{};
};

// The process's runtime, set up by the first call with this machine's platform; a call on
// another thread waits for a set-up in progress.
const InferenceRuntime& inferenceRuntime();

// Runs the process's set-up unless it ran; true.
bool initializeInferenceRuntime();

// The version that the process's runtime library reports of itself, the library loaded as
// the set-up loads it (the set-up itself is not run); nothing when it cannot be loaded.
std::optional<std::string> inferenceRuntimeVersion() noexcept;

} // namespace kx
