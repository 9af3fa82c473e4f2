// The system's view of host atoms and symbols. A handler's arguments arrive as
// gsl::span<const kx::max::atom> laid directly over the host's atom array.
#pragma once

#include "platform/max/MaxApi.h"

#include <fmt/format.h>
#include <gsl/span>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kx::max {

// nothing, long, float, symbol text (valid for the process), object.
using AtomValue = std::variant<std::monostate, std::int64_t, double, std::string_view, t_object*>;

// Exactly one host atom, so a host array is viewed in place.
class atom {
public:
    atom() noexcept : a_{} {}
    atom(const t_atom& a) noexcept : a_(a) {}
    atom(const char* text);
    atom(std::string_view text);
    atom(t_symbol* s) noexcept { atom_setsym(&a_, s); }
    atom(std::int64_t value) noexcept { atom_setlong(&a_, value); }
    atom(int value) noexcept { atom_setlong(&a_, value); }
    atom(double value) noexcept { atom_setfloat(&a_, value); }

    short type() const noexcept { return a_.a_type; }
    AtomValue toVariant() const;

    const t_atom& raw() const noexcept { return a_; }
    t_atom& raw() noexcept { return a_; }

private:
    t_atom a_;
};

static_assert(sizeof(atom) == sizeof(t_atom) && alignof(atom) == alignof(t_atom),
              "kx::max::atom views host atom arrays in place");

// An interned host name; host symbols are never freed, so holding one is always safe.
class symbol {
public:
    symbol() noexcept;
    symbol(t_symbol* s) noexcept : s_(s) {}
    symbol(const std::string& text);
    symbol(std::string_view text);
    symbol(const char* text) : symbol(std::string_view{text}) {}

    t_symbol* get() const noexcept { return s_; }
    operator t_symbol*() const noexcept { return s_; }
    std::string_view view() const noexcept { return s_->s_name; }

    friend bool operator==(symbol a, symbol b) noexcept { return a.s_ == b.s_; }

private:
    t_symbol* s_;
};

using Atoms = gsl::span<const atom>;

// The host's atoms of a handler call, viewed in place.
inline Atoms atoms(long argc, const t_atom* argv) noexcept
{
    if (argc <= 0 || argv == nullptr)
        return {};
    return {reinterpret_cast<const atom*>(argv), static_cast<std::size_t>(argc)};
}

// Element i of `values` becomes toVariant of atom i; the vector's storage is reused.
void assign(std::vector<AtomValue>& values, Atoms source);

// The atom's text as a value, to find, compare or keep: a symbol as its text, an integer in
// decimal, a float as C's "%f", an object as its class name ("NULL" without one), ';' and ','
// atoms as themselves, nothing as nothing, anything else as "?". Nothing is escaped.
std::string atomText(const atom& a);

} // namespace kx::max

// The atom as a message writes it: atomText with what no line may hold escaped
// (utility/ControlCharacters.h), so that a patch's symbol can never start a console line of
// its own; a symbol of printable text reads as it is.
template <>
struct fmt::formatter<kx::max::atom> : fmt::formatter<std::string_view> {
    fmt::format_context::iterator format(const kx::max::atom& a, fmt::format_context& ctx) const;
};
