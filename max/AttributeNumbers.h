// The one reading of an attribute value that must be a number: what is refused, and how a
// number is kept within the attribute's range before its setter sees it.
#pragma once

#include "max/Atom.h"

#include <optional>
#include <string_view>
#include <vector>

namespace kx::max {

// The range of an attribute that takes numbers only; an absent bound leaves that side open.
struct NumberRange {
    std::optional<double> min;
    std::optional<double> max;
};

// Throws std::invalid_argument "Invalid @<attribute>: not a number".
[[noreturn]] void throwNotANumber(std::string_view attribute);

// The value of a long or float atom. NaN, a symbol or any other atom is refused with
// throwNotANumber; infinities are numbers.
double numberOf(const atom& a, std::string_view attribute);

// The atoms a numbers-only attribute's setter gets: every atom a number (else refused as
// numberOf refuses) and clamped into the range in floating point, upper bound first, as the
// host's clip filter keeps them by the attribute's host type: an integer type gets longs
// within the bounds rounded inwards (a long already inside stays exactly as it was), a
// float type floats, and any other type keeps each atom's own kind.
std::vector<t_atom> checkedNumbers(std::string_view attribute, const t_symbol* type, const NumberRange& range,
                                   Atoms values);

} // namespace kx::max
