#include "external/AttributeValues.h"

#include "external/ExternalSymbols.h"

#include <fmt/format.h>

#include <cmath>

namespace kx::attributes {

bool isAuto(const max::atom& a)
{
    return a.type() == A_SYM && atom_getsym(&a.raw()) == symbols::auto_;
}

bool isNumber(const max::atom& a)
{
    return a.type() == A_LONG || a.type() == A_FLOAT;
}

double numberOf(const max::atom& a, std::string_view attribute)
{
    const double value = a.type() == A_LONG ? static_cast<double>(atom_getlong(&a.raw()))
                         : a.type() == A_FLOAT ? atom_getfloat(&a.raw())
                                               : std::nan("");
    if (std::isnan(value))
        throw std::invalid_argument(fmt::format("Invalid @{}: not a number", attribute));
    return value;
}

std::int64_t integerOf(const max::atom& a, std::string_view attribute)
{
    if (a.type() == A_LONG)
        return atom_getlong(&a.raw());
    if (a.type() == A_FLOAT)
        return fullRange<std::int64_t>(numberOf(a, attribute));
    return 0;
}

} // namespace kx::attributes
