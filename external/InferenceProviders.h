// The inference providers the process can run models on, and the devices of each, as the
// machine-learning layer discovers them. Until discovery is built the list stays empty, so
// every choice of a provider is refused.
#pragma once

#include "max/SymbolicVector.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kx {

// One execution device of a provider.
struct InferenceDevice {
    std::string name;   // the CPU's brand, or the adapter's description
    std::string detail; // the adapter's driver version; empty for the CPU
    std::int64_t index = 0;

    // A device is named by any part of its name, ignoring case; an empty text names the first.
    bool matches(std::string_view key) const { return max::containsIgnoringCase(name, key); }
};

struct InferenceProvider {
    std::string_view name; // the key: "cpu", "cuda", "directml", "tensor", "tensor_fp16"
    std::string_view description;
    std::int64_t value = 0;
    bool enabled = true;
    max::symbolic_vector<InferenceDevice> devices{};

    // As a device: so "tensor" finds "tensor" before "tensor_fp16", and "fp16" the latter.
    bool matches(std::string_view key) const { return max::containsIgnoringCase(name, key); }
};

using InferenceProviders = max::symbolic_vector<InferenceProvider>;

// The process-wide list, which lives as long as the process: entries and their texts may be
// referred to by views. `setUp` asks for discovery to run first; nothing is discovered yet.
const InferenceProviders& inferenceProviders(bool setUp);

} // namespace kx
