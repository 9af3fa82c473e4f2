/* The host's standard symbols. Every source module that includes the host headers makes
 * its own set while the library's static initialisers run (before ext_main); until then
 * the pointers are null, which code may test to know whether the host is reachable yet. */
#pragma once

#define KXHOST_COMMON_SYMBOLS(X)                                                                   \
    X(nothing, "")                                                                                 \
    X(box, "box")                                                                                  \
    X(nobox, "nobox")                                                                              \
    X(char, "char")                                                                                \
    X(long, "long")                                                                                \
    X(float32, "float32")                                                                          \
    X(float64, "float64")                                                                          \
    X(atom, "atom")                                                                                \
    X(symbol, "symbol")                                                                            \
    X(object, "object")                                                                            \
    X(jit_mop, "jit_mop")                                                                          \
    X(data, "data")                                                                                \
    X(setinfo_ex, "setinfo_ex")                                                                    \
    X(getinfo, "getinfo")                                                                          \
    X(getdata, "getdata")                                                                          \
    X(lock, "lock")                                                                                \
    X(jit_matrix, "jit_matrix")                                                                    \
    X(jitter, "jitter")                                                                            \
    X(matrixname, "matrixname")                                                                    \
    X(matrix, "matrix")                                                                            \
    X(inputcount, "inputcount")                                                                    \
    X(outputcount, "outputcount")                                                                  \
    X(getinput, "getinput")                                                                        \
    X(getoutput, "getoutput")                                                                      \
    X(adapt, "adapt")                                                                              \
    X(getname, "getname")                                                                          \
    X(name, "name")                                                                                \
    X(position, "position")                                                                        \
    X(rotatexyz, "rotatexyz")                                                                      \
    X(scale, "scale")                                                                              \
    X(quat, "quat")                                                                                \
    X(free, "free")                                                                                \
    X(notify, "notify")                                                                            \
    X(assist, "assist")                                                                            \
    X(bang, "bang")                                                                                \
    X(attr_modified, "attr_modified")

namespace kxhost::detail {

struct CommonSymbols {
#define KXHOST_SYMBOL_MEMBER(id, text) t_symbol* sym_##id;
    KXHOST_COMMON_SYMBOLS(KXHOST_SYMBOL_MEMBER)
#undef KXHOST_SYMBOL_MEMBER
};

/* Static storage starts zeroed; the maker fills it during this module's initialisation. */
struct CommonSymbolsMaker {
    explicit CommonSymbolsMaker(CommonSymbols& symbols)
    {
#define KXHOST_SYMBOL_MAKE(id, text) symbols.sym_##id = gensym(text);
        KXHOST_COMMON_SYMBOLS(KXHOST_SYMBOL_MAKE)
#undef KXHOST_SYMBOL_MAKE
    }
};

} // namespace kxhost::detail

namespace {
kxhost::detail::CommonSymbols kxhost_common_symbols;
const kxhost::detail::CommonSymbolsMaker kxhost_common_symbols_maker{kxhost_common_symbols};
} // namespace

#define _sym_nothing (kxhost_common_symbols.sym_nothing)
#define _sym_box (kxhost_common_symbols.sym_box)
#define _sym_nobox (kxhost_common_symbols.sym_nobox)
#define _sym_char (kxhost_common_symbols.sym_char)
#define _sym_long (kxhost_common_symbols.sym_long)
#define _sym_float32 (kxhost_common_symbols.sym_float32)
#define _sym_float64 (kxhost_common_symbols.sym_float64)
#define _sym_atom (kxhost_common_symbols.sym_atom)
#define _sym_symbol (kxhost_common_symbols.sym_symbol)
#define _sym_object (kxhost_common_symbols.sym_object)
#define _sym_getname (kxhost_common_symbols.sym_getname)
#define _sym_name (kxhost_common_symbols.sym_name)
#define _sym_position (kxhost_common_symbols.sym_position)
#define _sym_rotatexyz (kxhost_common_symbols.sym_rotatexyz)
#define _sym_scale (kxhost_common_symbols.sym_scale)
#define _sym_quat (kxhost_common_symbols.sym_quat)
#define _sym_free (kxhost_common_symbols.sym_free)
#define _sym_notify (kxhost_common_symbols.sym_notify)
#define _sym_assist (kxhost_common_symbols.sym_assist)
#define _sym_bang (kxhost_common_symbols.sym_bang)
#define _sym_attr_modified (kxhost_common_symbols.sym_attr_modified)

#define _jit_sym_nothing (kxhost_common_symbols.sym_nothing)
#define _jit_sym_char (kxhost_common_symbols.sym_char)
#define _jit_sym_long (kxhost_common_symbols.sym_long)
#define _jit_sym_float32 (kxhost_common_symbols.sym_float32)
#define _jit_sym_float64 (kxhost_common_symbols.sym_float64)
#define _jit_sym_atom (kxhost_common_symbols.sym_atom)
#define _jit_sym_symbol (kxhost_common_symbols.sym_symbol)
#define _jit_sym_object (kxhost_common_symbols.sym_object)
#define _jit_sym_jit_mop (kxhost_common_symbols.sym_jit_mop)
#define _jit_sym_data (kxhost_common_symbols.sym_data)
#define _jit_sym_setinfo_ex (kxhost_common_symbols.sym_setinfo_ex)
#define _jit_sym_getinfo (kxhost_common_symbols.sym_getinfo)
#define _jit_sym_getdata (kxhost_common_symbols.sym_getdata)
#define _jit_sym_lock (kxhost_common_symbols.sym_lock)
#define _jit_sym_jit_matrix (kxhost_common_symbols.sym_jit_matrix)
#define _jit_sym_jitter (kxhost_common_symbols.sym_jitter)
#define _jit_sym_matrixname (kxhost_common_symbols.sym_matrixname)
#define _jit_sym_matrix (kxhost_common_symbols.sym_matrix)
#define _jit_sym_inputcount (kxhost_common_symbols.sym_inputcount)
#define _jit_sym_outputcount (kxhost_common_symbols.sym_outputcount)
#define _jit_sym_getinput (kxhost_common_symbols.sym_getinput)
#define _jit_sym_getoutput (kxhost_common_symbols.sym_getoutput)
#define _jit_sym_adapt (kxhost_common_symbols.sym_adapt)
#define _jit_sym_getname (kxhost_common_symbols.sym_getname)
#define _jit_sym_name (kxhost_common_symbols.sym_name)
#define _jit_sym_position (kxhost_common_symbols.sym_position)
#define _jit_sym_rotatexyz (kxhost_common_symbols.sym_rotatexyz)
#define _jit_sym_scale (kxhost_common_symbols.sym_scale)
#define _jit_sym_quat (kxhost_common_symbols.sym_quat)
#define _jit_sym_free (kxhost_common_symbols.sym_free)
#define _jit_sym_attr_modified (kxhost_common_symbols.sym_attr_modified)
