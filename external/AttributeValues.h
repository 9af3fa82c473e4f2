// How the attribute handlers of kx.oriel read the atoms a patch sends: menu lookups, "auto",
// and numbers that are checked and clamped before they become integers or floats.
#pragma once

#include "max/Atom.h"
#include "max/AttributeNumbers.h"
#include "max/MenuAtoms.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kx::attributes {

inline constexpr std::string_view menuSeparator = ":";

// The entry the first atom names, by position or key; `failure` as std::runtime_error otherwise.
template <class Table>
const typename Table::value_type& lookUp(const Table& table, max::Atoms args, const char* failure)
{
    try {
        return max::entryOf(table, args[0].toVariant(), menuSeparator);
    } catch (const std::out_of_range&) {
        throw std::runtime_error(failure);
    }
}

// Choices as a refusal names them: "a, b or c" with `last` " or ".
std::string joined(const std::vector<std::string>& choices, std::string_view last = " or ");

// The offered entries of a menu as a refusal names them: "osc (0) or max (1)".
template <class Table>
std::string choicesOf(const Table& table)
{
    std::vector<std::string> offered;
    for (std::size_t position = 0; position < table.size(); ++position)
        if (utility::isOffered(table[position]))
            offered.push_back(std::string{table[position].key} + " (" + std::to_string(position) + ")");
    return joined(offered);
}

// The menus of the attributes that take one of a few words or numbers of the patch's own,
// declared once for the menu the host shows and for the setter's check; they are matched
// exactly, without a menu table's lookup rules. The position of a symbol's text in its menu,
// none for any other text or atom; whether a number is in its menu; the items as a refusal
// names them (joined).
std::optional<std::size_t> positionIn(std::span<const std::string_view> menu, t_symbol* s);
bool offers(std::span<const int> menu, std::int64_t value);
std::string listed(std::span<const std::string_view> menu, std::string_view last = " or ");
std::string listed(std::span<const int> menu, std::string_view last = " or ");

// The key of the entry at a stored position, as the one value to report.
template <class Table>
std::vector<max::atom> keyOf(const Table& table, std::int32_t position)
{
    return {max::atom{std::string_view{table[static_cast<std::size_t>(position)].key}}};
}

bool isAuto(const max::atom& a);
bool isNumber(const max::atom& a);

// The symbol of a symbol atom; null for any other atom.
t_symbol* symbolOf(const max::atom& a);

// The value of a long or float atom. Anything else, NaN included, raises
// std::invalid_argument "Invalid @<attribute>: not a number".
using max::numberOf;

// An integer: a long as it is, a float clamped to the 64-bit range before it is truncated;
// anything else raises as numberOf does.
std::int64_t integerOf(const max::atom& a, std::string_view attribute);

// A number (never NaN) clamped as a double, upper bound first, then converted, so the
// conversion always has a value in range: truncated toward zero for an integer, rounded for
// a float. A bound that a double cannot hold exactly (the 64-bit maximum) is reached by every
// value at or beyond its nearest double.
template <class V>
V clampTo(double value, V low, V high)
{
    if (value >= static_cast<double>(high))
        return high;
    if (value <= static_cast<double>(low))
        return low;
    return static_cast<V>(value);
}

template <class V>
V fullRange(double value)
{
    return clampTo<V>(value, std::numeric_limits<V>::lowest(), std::numeric_limits<V>::max());
}

// An integer attribute's value (integerOf) clamped to low..high.
std::int32_t integerIn(const max::atom& a, std::string_view attribute, std::int32_t low, std::int32_t high);
// An integer attribute taken as a bool: 0 or 1.
std::int32_t flagOf(const max::atom& a, std::string_view attribute);

// "auto" (no value) or a number clamped to low..high into `value`; false, with `value`
// untouched, for any other atom, which the caller refuses.
template <class V>
bool readAutoOr(const max::atom& a, std::string_view attribute, V low, V high, std::optional<V>& value)
{
    if (isAuto(a)) {
        value.reset();
        return true;
    }
    if (!isNumber(a))
        return false;
    value = clampTo<V>(numberOf(a, attribute), low, high);
    return true;
}

// A sensor id as a patch names it: a symbol's text ("defaultvantleid" is the empty id), a
// long's digits, a float's shortest text (1.3 names USB port "1.3"); any other atom is the
// empty id. A float that is no finite number raises std::invalid_argument.
std::string sensorIdText(const max::atom& a);

// A symbol's UTF-8 text as a path made lexically normal; nothing for any other atom.
std::optional<std::filesystem::path> normalPathOf(const max::atom& a);

} // namespace kx::attributes
