/*
 * Implements the atom readers declared beside it. Numbers are checked and clamped before they
 * become integers, so a float never reaches a conversion out of range. Menus of the patch's own
 * are matched exactly by their text. Sensor ids and paths are turned into text. integerIn and
 * flagOf build on integerOf, which uses numberOf and clampTo for anything but a long.
 */
#include "external/AttributeValues.h"

#include "external/ExternalSymbols.h"

#include <fmt/format.h>

#include <algorithm>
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

std::int64_t integerOf(const max::atom& a, std::string_view attribute)
{
    // A long keeps its full 64-bit value; only other atoms go through numberOf and the double
    // clamp, where large integers would lose precision.
    if (a.type() == A_LONG)
        return atom_getlong(&a.raw());
    return fullRange<std::int64_t>(numberOf(a, attribute));
}

t_symbol* symbolOf(const max::atom& a)
{
    return a.type() == A_SYM ? atom_getsym(&a.raw()) : nullptr;
}

std::string joined(const std::vector<std::string>& choices, std::string_view last)
{
    std::string text;
    // The separator goes before every item but the first: ", " between items and `last` before the
    // final one. So {a, b, c} gives "a, b or c", and a single item stands alone.
    for (std::size_t i = 0; i < choices.size(); ++i)
        text += std::string{i == 0 ? "" : i + 1 == choices.size() ? last : ", "} + choices[i];
    return text;
}

std::optional<std::size_t> positionIn(std::span<const std::string_view> menu, t_symbol* s)
{
    if (s == nullptr)
        return std::nullopt;
    // An exact, case-sensitive match of the symbol's text; with duplicates the first position
    // wins.
    const auto found = std::find(menu.begin(), menu.end(), std::string_view{s->s_name});
    if (found == menu.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - menu.begin());
}

bool offers(std::span<const int> menu, std::int64_t value)
{
    return std::find(menu.begin(), menu.end(), value) != menu.end();
}

std::string listed(std::span<const std::string_view> menu, std::string_view last)
{
    return joined(std::vector<std::string>(menu.begin(), menu.end()), last);
}

std::string listed(std::span<const int> menu, std::string_view last)
{
    std::vector<std::string> items;
    for (const int item : menu)
        items.push_back(std::to_string(item));
    return joined(items, last);
}

std::int32_t integerIn(const max::atom& a, std::string_view attribute, std::int32_t low, std::int32_t high)
{
    // The 64-bit value is clamped as a double: 70000 with bounds 0..1000 gives 1000, and -5 gives
    // 0.
    return clampTo<std::int32_t>(static_cast<double>(integerOf(a, attribute)), low, high);
}

std::int32_t flagOf(const max::atom& a, std::string_view attribute)
{
    return integerOf(a, attribute) != 0 ? 1 : 0;
}

std::string sensorIdText(const max::atom& a)
{
    if (a.type() == A_SYM) {
        t_symbol* id = atom_getsym(&a.raw());
        // Both a null symbol and defaultvantleid yield the empty id.
        return id == symbols::defaultvantleid || id == nullptr ? std::string{} : std::string{id->s_name};
    }
    if (a.type() == A_LONG)
        return fmt::format("{}", atom_getlong(&a.raw()));
    if (a.type() == A_FLOAT) {
        const double value = atom_getfloat(&a.raw());
        if (!std::isfinite(value))
            max::throwNotANumber("idsensor");
        return fmt::format("{}", value);
    }
    return {};
}

std::optional<std::filesystem::path> normalPathOf(const max::atom& a)
{
    t_symbol* s = symbolOf(a);
    if (s == nullptr)
        return std::nullopt;
    const std::string_view text = s->s_name;
    // The bytes are taken as UTF-8 through u8string, not converted by the locale; lexically_normal
    // then folds "a/./b/../c" to "a/c".
    return std::filesystem::path(std::u8string(text.begin(), text.end())).lexically_normal();
}

} // namespace kx::attributes
