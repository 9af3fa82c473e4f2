// Named choices: ordered, immutable lists of entries, each found by its position or its key,
// and the kinds of entry that menus are made of.
#pragma once

#include "utility/IgnoringCase.h"

#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kx::utility {

template <class V>
struct SymbolicEntry {
    bool enabled;
    std::string key;
    std::string description;
    V value;
};

// Every entry is offered.
struct KeyedEntry {
    std::string key;
    std::string description;
    int value;
};

// A menu entry matches the sent key exactly, ignoring case. Entry types whose key is
// found anywhere in a name provide their own `matches`.
template <class Entry>
bool matchesKey(const Entry& entry, std::string_view key)
{
    if constexpr (requires { entry.matches(key); })
        return entry.matches(key);
    else
        return equalIgnoringCase(entry.key, key);
}

// Entries without an offered flag are always offered.
template <class Entry>
bool isOffered(const Entry& entry)
{
    if constexpr (requires { entry.enabled; })
        return entry.enabled;
    else
        return true;
}

// A menu item: the key alone, or key, ": " and the description.
template <class Entry>
std::string menuItemText(const Entry& entry)
{
    return entry.description.empty() ? entry.key : entry.key + ": " + entry.description;
}

template <class Entry>
class symbolic_vector {
public:
    using value_type = Entry;

    symbolic_vector(std::initializer_list<Entry> entries) : entries_(entries) {}
    explicit symbolic_vector(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    std::size_t size() const noexcept { return entries_.size(); }
    auto begin() const noexcept { return entries_.begin(); }
    auto end() const noexcept { return entries_.end(); }
    const Entry& operator[](std::size_t position) const { return entries_[position]; }

    // The offered entry at `position`.
    const Entry& at(std::size_t position) const
    {
        if (position >= entries_.size())
            throw std::out_of_range("invalid vector subscript");
        const Entry& entry = entries_[position];
        if (!isOffered(entry))
            throw std::out_of_range("symbolic_vector::at(variant) not found");
        return entry;
    }

    // The first offered entry matching `key`, cut before the first `separator` when that
    // is not empty, so a whole menu item finds its entry.
    const Entry& at(std::string_view key, std::string_view separator) const
    {
        if (!separator.empty())
            key = key.substr(0, key.find(separator));
        for (const auto& entry : entries_)
            if (isOffered(entry) && matchesKey(entry, key))
                return entry;
        throw std::out_of_range("symbolic_vector::at(key) not found");
    }

    // The position of an entry of this table.
    std::size_t indexOf(const Entry& entry) const noexcept
    {
        return static_cast<std::size_t>(&entry - entries_.data());
    }

private:
    std::vector<Entry> entries_;
};

} // namespace kx::utility
