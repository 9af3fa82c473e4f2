// The execution providers the inference runtime offers on this machine and the devices each
// can drive: the process-wide list that the attribute menus, the runner and the model cache
// read.
#pragma once

#include "utility/SymbolicVector.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

// One execution device of a provider.
struct InferenceDevice {
    std::string name;       // the CPU's brand, or the adapter's description (UTF-8)
    std::string detail;     // the adapter's driver version "a.b.c.d"; empty for the CPU
    std::int64_t index = 0; // the provider's device id: -2 for the CPU, the adapter's
                            // position for DirectML, the CUDA ordinal for CUDA and TensorRT

    // A device is named by any part of its name, ignoring case; an empty text names the first.
    bool matches(std::string_view key) const { return utility::containsIgnoringCase(name, key); }
};

struct InferenceProvider {
    std::string_view name; // the key: "cpu", "cuda", "directml", "tensor", "tensor_fp16"
    std::string_view description;
    std::int64_t value = 0;
    bool enabled = true;
    utility::symbolic_vector<InferenceDevice> devices{};

    // As a device: so "tensor" finds "tensor" before "tensor_fp16", and "fp16" the latter.
    bool matches(std::string_view key) const { return utility::containsIgnoringCase(name, key); }
};

using InferenceProviders = utility::symbolic_vector<InferenceProvider>;

// The process-wide list, which lives as long as the process: entries and their texts may be
// referred to by views. With `setUp` the runtime's one-time set-up runs first (once per
// process; later calls wait for it); without, the list is empty until some set-up finished.
const InferenceProviders& inferenceProviders(bool setUp);

} // namespace kx
