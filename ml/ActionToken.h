// One value of an action program as a patch writes it: an integer, a float or a word.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace kx {

// A value that is neither a number nor a word (a patch may send nothing, or an object's
// pointer): it stays in the program so that the parser names it where it meets it.
enum class NoValue { empty, pointer };

using ActionToken = std::variant<std::int64_t, double, std::string, NoValue>;

} // namespace kx
