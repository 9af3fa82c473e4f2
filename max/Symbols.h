// Symbols made once while the library loads and read everywhere afterwards.
#pragma once

#include "platform/max/MaxApi.h"

#include <array>

namespace kx::max {

namespace symbols {
// The wrapper layer's own. Inline, so any unit that includes this header sees them made
// before its own static objects.
inline t_symbol* const empty = gensym("");
inline t_symbol* const dictionary = gensym("dictionary");
inline t_symbol* const symbol = gensym("symbol");
inline t_symbol* const float_ = gensym("float");
inline t_symbol* const int32 = gensym("int32");
inline t_symbol* const atom_long = gensym("atom_long");
inline t_symbol* const filepath = gensym("filepath");
inline t_symbol* const object = gensym("object");
inline t_symbol* const pointer = gensym("pointer");
inline t_symbol* const attr_modified = gensym("attr_modified");
inline t_symbol* const jitter = gensym("jitter");
inline t_symbol* const getoffset = gensym("getoffset");
inline t_symbol* const getsize = gensym("getsize");
} // namespace symbols

// Attribute type symbols by atom type: nothing, "long", "float", "symbol". A tag beyond
// them reads as the empty entry.
inline const std::array<t_symbol*, 4> atomTypeSymbols{symbols::empty, gensym("long"), symbols::float_,
                                                      symbols::symbol};
t_symbol* atomTypeSymbol(short atomType) noexcept;

// Fetches the host's standard symbols (common_symbols_init); the first call of ext_main.
// Until then the host's _sym_* must not be read.
void initializeHostSymbols() noexcept;
bool hostSymbolsReady() noexcept;

} // namespace kx::max
