// Menu tables: ordered, immutable lists of named choices, looked up by position, key or atom.
#pragma once

#include "max/Atom.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kx::max {

// Characters compared after upper-casing with the global locale's classification.
inline bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

inline bool containsIgnoringCase(std::string_view text, std::string_view part)
{
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           }) != text.end();
}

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

    const Entry& at(const char* key, std::string_view separator) const
    {
        return at(std::string_view{key}, separator);
    }

    // A long is a position and a symbol a key; anything else finds nothing.
    const Entry& at(const AtomValue& value, std::string_view separator) const
    {
        if (const auto* position = std::get_if<std::int64_t>(&value)) {
            if (*position < 0)
                throw std::out_of_range("invalid vector subscript");
            return at(static_cast<std::size_t>(*position));
        }
        if (const auto* key = std::get_if<std::string_view>(&value))
            return at(*key, separator);
        throw std::out_of_range("symbolic_vector::at(variant) not found");
    }

    // The position of an entry of this table.
    std::size_t indexOf(const Entry& entry) const noexcept
    {
        return static_cast<std::size_t>(&entry - entries_.data());
    }

private:
    std::vector<Entry> entries_;
};

} // namespace kx::max
