// The inference providers a patch can choose for body tracking and for its own model: one
// list that the menus, the setters and the defaults all read, so discovery fills one place.
#pragma once

#include "max/Atom.h"

#include <string_view>
#include <vector>

namespace kx {

// Until providers are discovered: "cpu" with the runtime, "disabled" without it.
std::vector<std::string_view> inferenceChoices(bool runtimePresent);

// The choices as menu items.
std::vector<max::atom> inferenceMenu(bool runtimePresent);

// The provider, then the device when one was named.
std::vector<max::atom> inferenceAtoms(std::string_view provider, std::string_view device);

} // namespace kx
