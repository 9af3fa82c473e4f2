// object_attr_* and the attribute arguments of a new box.
#include "platform/max/AttributeAccess.h"
#include "platform/max/Faults.h"
#include "platform/max/JitterApi.h"

#include <memory>
#include <string>

using namespace kxhost;

namespace {

// HostAtoms frees getAttribute's atoms with sysmem_freeptr on every return path.
struct AtomsFree {
    void operator()(t_atom* atoms) const { sysmem_freeptr(atoms); }
};
using HostAtoms = std::unique_ptr<t_atom, AtomsFree>;

t_max_err setValue(void* x, t_symbol* s, long argc, const t_atom* argv, const char* call)
{
    // call names the point where a failure can be injected for this entry.
    if (injectedFailure(call))
        return MAX_ERR_GENERIC;
    auto target = resolveAttribute(x, s);
    if (!target)
        return MAX_ERR_GENERIC;
    // Code origin passes user-opaque attributes, but fully opaque ones are still refused.
    return setAttribute(*target, argc, argv, Origin::code);
}

// The first value of an attribute, for the typed getters; an atom of type nothing when none.
t_atom firstValue(void* x, t_symbol* s, const char* call)
{
    t_atom result{};
    long argc = 0;
    t_atom* argv = nullptr;
    if (object_attr_getvalueof(x, s, &argc, &argv) != MAX_ERR_NONE)
        return result;
    // Ownership is taken before the injected-failure check, so that path frees the atoms too.
    HostAtoms owned(argv);
    if (injectedFailure(call))
        return result;
    // The first atom is copied out by value before owned frees the array.
    if (argc > 0)
        result = argv[0];
    return result;
}

} // namespace

extern "C" {

void* object_attr_get(void* x, t_symbol* attrname)
{
    if (injectedFailure("object_attr_get"))
        return nullptr;
    auto target = resolveAttribute(x, attrname);
    // The attribute object may belong to the box's wrapped Jitter object rather than to x.
    return target ? target->attr : nullptr;
}

t_max_err object_attr_setvalueof(void* x, t_symbol* s, long argc, t_atom* argv)
{
    return setValue(x, s, argc, argv, "object_attr_setvalueof");
}

t_max_err object_attr_getvalueof(void* x, t_symbol* s, long* argc, t_atom** argv)
{
    if (!argc || !argv)
        return MAX_ERR_INVALID_PTR;
    *argc = 0;
    *argv = nullptr;
    if (injectedFailure("object_attr_getvalueof"))
        return MAX_ERR_GENERIC;
    auto target = resolveAttribute(x, s);
    if (!target)
        return MAX_ERR_GENERIC;
    return getAttribute(*target, argc, argv, Origin::code);
}

t_max_err object_attr_setlong(void* x, t_symbol* s, t_atom_long c)
{
    t_atom a{};
    atom_setlong(&a, c);
    return setValue(x, s, 1, &a, "object_attr_setlong");
}

t_atom_long object_attr_getlong(void* x, t_symbol* s)
{
    const t_atom a = firstValue(x, s, "object_attr_getlong");
    // A missing value reaches atom_getlong as an atom of type nothing and gives 0; a float value
    // is converted.
    return atom_getlong(&a);
}

t_max_err object_attr_setfloat(void* x, t_symbol* s, t_atom_float c)
{
    t_atom a{};
    atom_setfloat(&a, c);
    return setValue(x, s, 1, &a, "object_attr_setfloat");
}

t_atom_float object_attr_getfloat(void* x, t_symbol* s)
{
    const t_atom a = firstValue(x, s, "object_attr_getfloat");
    // A missing value gives 0, and a long value is widened.
    return atom_getfloat(&a);
}

t_max_err object_attr_setsym(void* x, t_symbol* s, t_symbol* c)
{
    t_atom a{};
    atom_setsym(&a, c);
    return setValue(x, s, 1, &a, "object_attr_setsym");
}

t_symbol* object_attr_getsym(void* x, t_symbol* s)
{
    const t_atom a = firstValue(x, s, "object_attr_getsym");
    // A null symbol member reads back as null, which callers test for.
    return a.a_type == A_SYM ? a.a_w.w_sym : nullptr;
}

t_max_err object_attr_setobj(void* x, t_symbol* s, t_object* o)
{
    t_atom a{};
    atom_setobj(&a, o);
    return setValue(x, s, 1, &a, "object_attr_setobj");
}

t_object* object_attr_getobj(void* x, t_symbol* s)
{
    const t_atom a = firstValue(x, s, "object_attr_getobj");
    // A missing value or one that is not an object gives null.
    return static_cast<t_object*>(atom_getobj(&a));
}

t_max_err object_attr_setdouble_array(void* x, t_symbol* s, long count, double* vals)
{
    // A count of 0 with null vals is allowed, and the setter then receives zero atoms.
    if (count < 0 || (count > 0 && !vals))
        return MAX_ERR_INVALID_PTR;
    std::vector<t_atom> atoms(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i)
        atom_setfloat(&atoms[static_cast<size_t>(i)], vals[i]);
    return setValue(x, s, count, atoms.data(), "object_attr_setdouble_array");
}

long object_attr_getdouble_array(void* x, t_symbol* s, long max, double* vals)
{
    long argc = 0;
    t_atom* argv = nullptr;
    if (injectedFailure("object_attr_getdouble_array") || !vals ||
        object_attr_getvalueof(x, s, &argc, &argv) != MAX_ERR_NONE)
        return 0;
    HostAtoms owned(argv);
    long written = 0;
    // Copies at most max values; a max of 0 or less copies none. The return is the number written,
    // and 0 on any failure.
    for (; written < argc && written < max; ++written)
        vals[written] = atom_getfloat(argv + written);
    return written;
}

long max_jit_attr_args_offset(short ac, t_atom* av)
{
    // With args 4 @dim 3 2 the result is 1. With no '@' symbol, or a null av, it is ac, meaning
    // every argument is positional.
    for (short i = 0; i < ac && av; ++i)
        if (av[i].a_type == A_SYM && av[i].a_w.w_sym && av[i].a_w.w_sym->s_name[0] == '@')
            return i;
    return ac;
}

// Applies each "@name values..." group in order, as a patch set through the box.
void max_jit_attr_args(void* x, short ac, t_atom* av)
{
    for (long i = max_jit_attr_args_offset(ac, av); i < ac;) {
        // i always points at an '@' symbol here: the offset finds the first one and each group
        // ends at the next. The '@' is dropped from the name.
        t_symbol* name = gensym(av[i].a_w.w_sym->s_name + 1);
        long end = i + 1;
        // For @dim 3 2 @type char, the first group sets dim from two atoms and the second sets
        // type from one.
        while (end < ac && !(av[end].a_type == A_SYM && av[end].a_w.w_sym && av[end].a_w.w_sym->s_name[0] == '@'))
            ++end;
        if (auto target = resolveAttribute(x, name))
            setAttribute(*target, end - i - 1, av + i + 1, Origin::patch);
        else
            object_error(static_cast<t_object*>(x), "%s: no such attribute", name->s_name);
        i = end;
    }
}

} // extern "C"
