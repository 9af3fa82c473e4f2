/*
 * Reads and clamps the values of attributes that take numbers only. checkedNumbers turns each atom
 * into a double through numberOf, which throws on anything that is not a number, then writes a
 * long or a float atom depending on the attribute's host type. integerWithin and floatWithin do
 * the range work through clamped.
 */
#include "max/AttributeNumbers.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace kx::max {
namespace {

// A null type counts as neither integer nor float, so checkedNumbers then keeps each atom's own
// kind.
bool isIntegerType(const t_symbol* type)
{
    const std::string_view name = type != nullptr ? type->s_name : "";
    return name == "char" || name == "long" || name == "int32" || name == "atom_long";
}

bool isFloatType(const t_symbol* type)
{
    const std::string_view name = type != nullptr ? type->s_name : "";
    return name == "float32" || name == "float64";
}

// The upper bound is tested first; the value is never NaN here because numberOf refuses it before
// any clamping.
double clamped(double value, double low, double high)
{
    if (value > high)
        return high;
    if (value < low)
        return low;
    return value;
}

// Within the bounds rounded inwards, then truncated toward zero; beyond the 64-bit range
// (2^63 is the first double past it) saturated.
t_atom_long integerWithin(const atom& a, double value, const NumberRange& range)
{
    // For example, min 1.5 and max 9.7 give low 2 and high 9, so 9.9 is kept as 9 and 1.2 as 2.
    const double low = range.min ? std::ceil(*range.min) : -std::numeric_limits<double>::infinity();
    const double high = range.max ? std::floor(*range.max) : std::numeric_limits<double>::infinity();
    const double kept = clamped(value, low, high);
    // A long already inside the range is returned exactly, without the round trip through double
    // that loses precision past 2^53.
    if (a.type() == A_LONG && kept == value)
        return atom_getlong(&a.raw());
    constexpr double limit = 9223372036854775808.0;
    if (kept >= limit)
        return std::numeric_limits<t_atom_long>::max();
    if (kept < -limit)
        return std::numeric_limits<t_atom_long>::min();
    return static_cast<t_atom_long>(kept);
}

double floatWithin(double value, const NumberRange& range)
{
    return clamped(value, range.min.value_or(-std::numeric_limits<double>::infinity()),
                   range.max.value_or(std::numeric_limits<double>::infinity()));
}

} // namespace

void throwNotANumber(std::string_view attribute)
{
    throw std::invalid_argument(fmt::format("Invalid @{}: not a number", attribute));
}

double numberOf(const atom& a, std::string_view attribute)
{
    if (a.type() == A_LONG)
        return static_cast<double>(atom_getlong(&a.raw()));
    if (a.type() == A_FLOAT && !std::isnan(atom_getfloat(&a.raw())))
        return atom_getfloat(&a.raw());
    // throwNotANumber never returns, so no value follows.
    throwNotANumber(attribute);
}

std::vector<t_atom> checkedNumbers(std::string_view attribute, const t_symbol* type, const NumberRange& range,
                                   Atoms values)
{
    std::vector<t_atom> kept;
    kept.reserve(values.size());
    for (const atom& a : values) {
        const double value = numberOf(a, attribute);
        t_atom out = a.raw();
        // For example, a long 3 for a "float64" attribute becomes the float 3.0, and a float 2.5
        // for "long" becomes the long 2.
        if (isIntegerType(type) || (!isFloatType(type) && a.type() == A_LONG))
            atom_setlong(&out, integerWithin(a, value, range));
        else
            atom_setfloat(&out, floatWithin(value, range));
        kept.push_back(out);
    }
    return kept;
}

} // namespace kx::max
