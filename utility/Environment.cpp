/*
 * Reads a variable with std::getenv, giving an empty string when it is not set.
 */
#include "utility/Environment.h"

#include <cstdlib>

namespace kx::utility {

std::string getEnvironmentVariable(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value ? std::string{value} : std::string{};
}

} // namespace kx::utility
