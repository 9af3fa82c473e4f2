// Named choices as the host sends and shows them: the entry an atom names, and a table's
// offered entries as the items of an attribute's menu.
#pragma once

#include "max/Atom.h"
#include "utility/SymbolicVector.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

namespace kx::max {

// A long is a position and a symbol a key; anything else finds nothing.
template <class Entry>
const Entry& entryOf(const utility::symbolic_vector<Entry>& table, const AtomValue& value, std::string_view separator)
{
    if (const auto* position = std::get_if<std::int64_t>(&value)) {
        if (*position < 0)
            throw std::out_of_range("invalid vector subscript");
        return table.at(static_cast<std::size_t>(*position));
    }
    if (const auto* key = std::get_if<std::string_view>(&value))
        return table.at(*key, separator);
    throw std::out_of_range("symbolic_vector::at(variant) not found");
}

// The offered entries as menu items, in table order.
template <class Entry>
std::vector<atom> menuItems(const utility::symbolic_vector<Entry>& table)
{
    std::vector<atom> items;
    for (const auto& entry : table)
        if (utility::isOffered(entry))
            items.emplace_back(std::string_view{utility::menuItemText(entry)});
    return items;
}

} // namespace kx::max
