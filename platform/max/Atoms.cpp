// Atom accessors and host memory.
#include "platform/max/Faults.h"
#include "platform/max/Numbers.h"
#include "platform/max/MaxApi.h"

#include <cstdlib>
#include <cstring>

extern "C" {

// A null atom or one that is not a number gives 0; a float goes through saturatingLong.
t_atom_long atom_getlong(const t_atom* a)
{
    if (!a)
        return 0;
    switch (a->a_type) {
    case A_LONG:
        return a->a_w.w_long;
    case A_FLOAT:
        return kxhost::saturatingLong(a->a_w.w_float);
    default:
        return 0;
    }
}

t_atom_float atom_getfloat(const t_atom* a)
{
    if (!a)
        return 0;
    switch (a->a_type) {
    case A_FLOAT:
        return a->a_w.w_float;
    case A_LONG:
        return static_cast<t_atom_float>(a->a_w.w_long);
    default:
        return 0;
    }
}

// Never returns null: a null atom, a non-symbol or a null symbol member all give the empty symbol.
t_symbol* atom_getsym(const t_atom* a)
{
    if (a && a->a_type == A_SYM && a->a_w.w_sym)
        return a->a_w.w_sym;
    return gensym("");
}

void* atom_getobj(const t_atom* a)
{
    return a && a->a_type == A_OBJ ? a->a_w.w_obj : nullptr;
}

t_max_err atom_setlong(t_atom* a, t_atom_long b)
{
    if (!a)
        return MAX_ERR_INVALID_PTR;
    a->a_type = A_LONG;
    a->a_w.w_long = b;
    return MAX_ERR_NONE;
}

t_max_err atom_setfloat(t_atom* a, double b)
{
    if (!a)
        return MAX_ERR_INVALID_PTR;
    a->a_type = A_FLOAT;
    a->a_w.w_float = b;
    return MAX_ERR_NONE;
}

t_max_err atom_setsym(t_atom* a, t_symbol* b)
{
    if (!a)
        return MAX_ERR_INVALID_PTR;
    a->a_type = A_SYM;
    a->a_w.w_sym = b;
    return MAX_ERR_NONE;
}

t_max_err atom_setobj(t_atom* a, void* b)
{
    if (!a)
        return MAX_ERR_INVALID_PTR;
    a->a_type = A_OBJ;
    a->a_w.w_obj = static_cast<t_object*>(b);
    return MAX_ERR_NONE;
}

t_ptr sysmem_newptr(t_ptr_size size)
{
    if (kxhost::injectedFailure("sysmem_newptr"))
        return nullptr;
    // A request of zero bytes asks for one, so a successful call always returns a pointer the
    // caller can free. An injected failure looks like exhausted memory.
    return static_cast<t_ptr>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
}

t_ptr sysmem_newptrclear(t_ptr_size size)
{
    if (kxhost::injectedFailure("sysmem_newptrclear"))
        return nullptr;
    // Same rule as sysmem_newptr, with the byte zeroed.
    return static_cast<t_ptr>(std::calloc(size > 0 ? static_cast<size_t>(size) : 1, 1));
}

void sysmem_freeptr(void* ptr)
{
    std::free(ptr);
}

// Gives an array of at least minsize atoms: the caller's when it is big enough,
// otherwise a new one (the caller's is then freed). *alloc tells whether it is new.
t_max_err atom_alloc_array(long minsize, long* ac, t_atom** av, char* alloc)
{
    if (!ac || !av || minsize < 0)
        return MAX_ERR_INVALID_PTR;
    if (alloc)
        *alloc = 0;
    // A big enough array is reused with its contents kept, and *ac shrinks to minsize.
    if (*av && *ac >= minsize) {
        *ac = minsize;
        return MAX_ERR_NONE;
    }
    if (kxhost::injectedFailure("atom_alloc_array"))
        return MAX_ERR_OUT_OF_MEM;
    // minsize 0 still allocates one atom. With *ac = 2 and minsize 4, a zeroed array of 4 replaces
    // the old one and *ac becomes 4.
    const auto bytes = sizeof(t_atom) * static_cast<t_ptr_size>(minsize > 0 ? minsize : 1);
    auto* fresh = reinterpret_cast<t_atom*>(sysmem_newptrclear(bytes));
    if (!fresh)
        return MAX_ERR_OUT_OF_MEM;
    // The caller's array is freed only once the new one exists, so on failure the caller still
    // holds its own.
    sysmem_freeptr(*av);
    *av = fresh;
    *ac = minsize;
    if (alloc)
        *alloc = 1;
    return MAX_ERR_NONE;
}

} // extern "C"
