// Environment variables.
#pragma once

#include <string>

namespace kx::utility {

// The variable's value; empty when it is not set or set to nothing.
std::string getEnvironmentVariable(const std::string& name);

} // namespace kx::utility
