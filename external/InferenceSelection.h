// What @skelcompute and @mlcompute choose: a provider of a provider list and, optionally,
// one of its devices, as views into that list.
#pragma once

#include "ml/InferenceProviders.h"
#include "max/Atom.h"

#include <optional>
#include <string_view>
#include <vector>

namespace kx {

struct InferenceSelection {
    std::string_view provider;
    std::string_view device; // empty when no device was named
};

// The whole text of one atom split as "PROVIDER" or "PROVIDER: DEVICE": a provider of one or
// more ASCII letters, digits and '_', and a device of one or more characters on one line.
struct InferenceText {
    std::string_view provider;
    std::optional<std::string_view> device;
};
std::optional<InferenceText> splitInferenceText(std::string_view text);

// One symbol as split above, its parts looked up as keys; or two and more atoms, the first a
// provider key, the second a device key or position. Providers are found among the offered
// ones, by any part of their name ignoring case. Any other form, and any failed look-up,
// raises std::runtime_error `failure`.
InferenceSelection selectInference(const InferenceProviders& providers, max::Atoms args, const char* failure);

// As the getters report a choice: the provider, then the device when one was named.
std::vector<max::atom> inferenceAtoms(std::string_view provider, std::string_view device);

} // namespace kx
