// The refusal of an action's parameter, shared by the parser and the factories.
#pragma once

#include <fmt/format.h>

#include <stdexcept>
#include <string_view>

namespace kx {

// "Invalid <action> parameter(s) <what>": what is "missing", "missing size", "roi empty" or
// the offending word.
[[noreturn]] inline void throwInvalidParameter(std::string_view action, std::string_view what)
{
    throw std::invalid_argument(fmt::format("Invalid {} parameter(s) {}", action, what));
}

} // namespace kx
