// Atoms to and from text, as a patch box reads and shows them.
#pragma once

#include "platform/max/MaxApi.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kxhost {

// Integers become longs, decimals floats, a double-quoted run one symbol, a lone ';' or ','
// the semicolon or comma atom, anything else a symbol.
std::vector<t_atom> parseAtoms(std::string_view text);

// Integers in decimal, floats in the shortest form that reads back as the same float,
// symbols as they are (in double quotes when blank or empty), objects as their class name.
std::string formatAtom(const t_atom& atom);
std::string formatAtoms(std::span<const t_atom> atoms);

// One atom of a value, for code that builds a message's atoms one by one.
inline t_atom longAtom(t_atom_long value)
{
    t_atom a{};
    atom_setlong(&a, value);
    return a;
}

inline t_atom floatAtom(double value)
{
    t_atom a{};
    atom_setfloat(&a, value);
    return a;
}

inline t_atom symbolAtom(const std::string& text)
{
    t_atom a{};
    atom_setsym(&a, gensym(text.c_str()));
    return a;
}

} // namespace kxhost
