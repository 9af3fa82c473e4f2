/* The host's standard symbols.
 *
 * Max's set (_sym_*) is read through a table that each linked binary fetches for itself with
 * common_symbols_init(). Until that call the binary's _common_symbols is null and every
 * _sym_* dereferences it, as with the real host: an external calls it first in ext_main.
 *
 * Jitter's set (_jit_sym_*) is the host's own data, made when the host library loads. */
#pragma once

/* The X-macro list of Max's standard symbols: each entry gives an id and its text, and each
   expansion site passes its own X. The table below gets one field per entry in this order. A
   binary reads each field at the offset fixed when it was compiled, so the host and every binary
   must agree on the list and its order. */
#define KXHOST_MAX_SYMBOLS(X)                                                                      \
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
    X(getname, "getname")                                                                          \
    X(name, "name")                                                                                \
    X(position, "position")                                                                        \
    X(scale, "scale")                                                                              \
    X(free, "free")                                                                                \
    X(notify, "notify")                                                                            \
    X(assist, "assist")                                                                            \
    X(bang, "bang")                                                                                \
    X(attr_modified, "attr_modified")

/* The Jitter list is expanded into one global variable per entry rather than into a table, so its
   entries are found by name when linking and not by position. */
#define KXHOST_JIT_SYMBOLS(X)                                                                      \
    X(nothing, "")                                                                                 \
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
    X(free, "free")

#ifdef __cplusplus
extern "C" {
#endif

/* The layout each binary sees through _common_symbols; with the list above it has 19 pointer
   fields, s_nothing first and s_attr_modified last. */
typedef struct _common_symbols_table {
/* Only the id is used here: X(attr_modified, "attr_modified") gives the field t_symbol*
   s_attr_modified, and the text is ignored in this expansion. */
#define KXHOST_SYMBOL_FIELD(id, text) t_symbol* s_##id;
    KXHOST_MAX_SYMBOLS(KXHOST_SYMBOL_FIELD)
#undef KXHOST_SYMBOL_FIELD
} t_common_symbols_table;

/* The host's table, filled at its first call. */
t_common_symbols_table* common_symbols_gettable(void);

/* Each Jitter entry becomes one extern declaration; X(jit_matrix, "jit_matrix") declares t_symbol*
   _jit_sym_jit_matrix, and only ids in the list get such a variable, so _jit_sym_quat exists but
   _jit_sym_box does not. */
#define KXHOST_JIT_SYMBOL_DECLARE(id, text) extern t_symbol* _jit_sym_##id;
KXHOST_JIT_SYMBOLS(KXHOST_JIT_SYMBOL_DECLARE)
#undef KXHOST_JIT_SYMBOL_DECLARE

/* One table pointer and one initialiser per linked binary (an external, a program), as the
 * SDK's commonsyms.c, compiled into each external of a real build, gives it. */
__attribute__((visibility("hidden"))) inline t_common_symbols_table* _common_symbols = 0;

/* Hidden visibility keeps _common_symbols and this function out of each binary's exports, so every
   external and program has its own copy and must fill it by its own call. Because they are inline,
   they are one entity across all translation units of that binary. A second call sets the pointer
   again from the same function. */
__attribute__((visibility("hidden"))) inline void common_symbols_init(void)
{
    _common_symbols = common_symbols_gettable();
}

#ifdef __cplusplus
}
#endif

/* Each _sym_ name is an expression read through the pointer at every use, not a copy taken once,
   so it sees the table as soon as common_symbols_init has run in that binary. */
#define _sym_nothing (_common_symbols->s_nothing)
#define _sym_box (_common_symbols->s_box)
#define _sym_nobox (_common_symbols->s_nobox)
#define _sym_char (_common_symbols->s_char)
#define _sym_long (_common_symbols->s_long)
#define _sym_float32 (_common_symbols->s_float32)
#define _sym_float64 (_common_symbols->s_float64)
#define _sym_atom (_common_symbols->s_atom)
#define _sym_symbol (_common_symbols->s_symbol)
#define _sym_object (_common_symbols->s_object)
#define _sym_getname (_common_symbols->s_getname)
#define _sym_name (_common_symbols->s_name)
#define _sym_position (_common_symbols->s_position)
#define _sym_scale (_common_symbols->s_scale)
#define _sym_free (_common_symbols->s_free)
#define _sym_notify (_common_symbols->s_notify)
#define _sym_assist (_common_symbols->s_assist)
#define _sym_bang (_common_symbols->s_bang)
/* As with the others, the field must match an id of the list. An entry added to KXHOST_MAX_SYMBOLS
   gets its table field automatically but no _sym_ name until a line like this one is written. */
#define _sym_attr_modified (_common_symbols->s_attr_modified)
