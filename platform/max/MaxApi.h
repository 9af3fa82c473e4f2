/* The Max programming interface of the headless host (libkxmaxhost.so): symbols, atoms,
 * classes, objects, registration and notification, attributes, outlets, console,
 * dictionaries and process services. Names and parameter kinds follow the host's
 * published interface so that code written against it compiles here unchanged. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t t_atom_long;
typedef double t_atom_float;
typedef t_atom_long t_max_err;
/* The one type under which every registered function (method, constructor, accessor)
 * travels; its registrant casts it to this and the host calls it through its own type. */
typedef void* (*method)(void*);
typedef uintptr_t t_ptr_uint;
typedef uintptr_t t_ptr_size;
typedef char* t_ptr;

enum e_max_errorcodes {
    MAX_ERR_NONE = 0,
    MAX_ERR_GENERIC = -1,
    MAX_ERR_INVALID_PTR = -2,
    MAX_ERR_DUPLICATE = -3,
    MAX_ERR_OUT_OF_MEM = -4
};

/* Argument and atom type tags. */
enum e_max_atomtypes {
    A_NOTHING = 0,
    A_LONG = 1,
    A_FLOAT = 2,
    A_SYM = 3,
    A_OBJ = 4,
    A_GIMME = 8,
    A_CANT = 9,
    A_SEMI = 10,
    A_COMMA = 11
};

/* An interned name: one per text, never freed, so its address is its identity. */
typedef struct symbol {
    char* s_name;
    struct object* s_thing;
} t_symbol;

union word {
    t_atom_long w_long;
    t_atom_float w_float;
    struct symbol* w_sym;
    struct object* w_obj;
};

/* A 16-bit type tag followed by an 8-byte value: 16 bytes. */
typedef struct atom {
    short a_type;
    union word a_w;
} t_atom;

/* The fixed header at the start of every host object. The host keeps its own record of
 * the object behind o_host; o_magic tells a live host object from anything else. */
typedef struct object {
    struct kxhost_object_record* o_host;
    uint64_t o_magic;
    void* o_reserved[2];
} t_object;

typedef struct kxhost_class t_class;
/* A host object of its own opaque type: code casts it where a t_object* is wanted. */
typedef struct _dictionary t_dictionary;

/* Attribute flags. */
enum e_max_attrflags {
    ATTR_FLAGS_NONE = 0x00000000,
    ATTR_GET_OPAQUE = 0x00000001,
    ATTR_SET_OPAQUE = 0x00000002,
    ATTR_GET_OPAQUE_USER = 0x00000100,
    ATTR_SET_OPAQUE_USER = 0x00000200,
    ATTR_GET_DEFER = 0x00010000,
    ATTR_GET_USURP = 0x00020000,
    ATTR_GET_DEFER_LOW = 0x00040000,
    ATTR_GET_USURP_LOW = 0x00080000,
    ATTR_SET_DEFER = 0x01000000,
    ATTR_SET_USURP = 0x02000000,
    ATTR_SET_DEFER_LOW = 0x04000000,
    ATTR_SET_USURP_LOW = 0x08000000
};

/* Symbols. gensym is safe from any thread and before any other host call. */
t_symbol* gensym(const char* s);
t_symbol* symbol_unique(void);

/* Atoms. */
t_atom_long atom_getlong(const t_atom* a);
t_atom_float atom_getfloat(const t_atom* a);
t_symbol* atom_getsym(const t_atom* a);
void* atom_getobj(const t_atom* a);
t_max_err atom_setlong(t_atom* a, t_atom_long b);
t_max_err atom_setfloat(t_atom* a, double b);
t_max_err atom_setsym(t_atom* a, t_symbol* b);
t_max_err atom_setobj(t_atom* a, void* b);
t_max_err atom_alloc_array(long minsize, long* ac, t_atom** av, char* alloc);

/* Host memory. */
t_ptr sysmem_newptr(t_ptr_size size);
t_ptr sysmem_newptrclear(t_ptr_size size);
void sysmem_freeptr(void* ptr);

/* Classes and methods. */
t_class* class_new(const char* name, const method mnew, const method mfree, long size,
                   const method mmenu, short type, ...);
t_max_err class_addmethod(t_class* c, const method m, const char* name, ...);
t_max_err class_addattr(t_class* c, t_object* attr);
t_max_err class_register(t_symbol* name_space, t_class* c);
t_symbol* class_nameget(t_class* c);
t_class* class_findbyname(t_symbol* name_space, t_symbol* classname);
method zgetfn(t_object* op, t_symbol* msg);

/* Objects. object_method and object_new are below, for C++ callers. */
void* object_alloc(t_class* c);
t_max_err object_free(void* x);
t_symbol* object_classname(void* x);
void* object_register(t_symbol* name_space, t_symbol* s, void* x);
t_max_err object_unregister(void* x);
void* object_findregistered(t_symbol* name_space, t_symbol* s);
void* object_attach(t_symbol* name_space, t_symbol* s, void* x);
t_max_err object_detach(t_symbol* name_space, t_symbol* s, void* x);
t_max_err object_notify(void* x, t_symbol* s, void* data);

/* Attributes. */
t_object* attr_offset_new(const char* name, const t_symbol* type, long flags, const method mget,
                          const method mset, long offset);
t_object* attr_offset_array_new(const char* name, t_symbol* type, long size, long flags,
                                const method mget, const method mset, long offsetcount,
                                long offset);
t_object* attribute_new(const char* attrname, t_symbol* type, long flags, const method mget,
                        const method mset);
t_max_err object_addattr_parse(t_object* x, const char* attrname, t_symbol* type, long flags,
                               const char* parsestr);
t_max_err object_addattr_atoms(t_object* x, const char* attrname, t_symbol* type, long flags,
                               long ac, t_atom* av);
t_max_err attr_addfilterset_clip(void* x, double min, double max, long usemin, long usemax);
void* object_attr_get(void* x, t_symbol* attrname);
t_max_err object_attr_setvalueof(void* x, t_symbol* s, long argc, t_atom* argv);
t_max_err object_attr_getvalueof(void* x, t_symbol* s, long* argc, t_atom** argv);
t_max_err object_attr_setlong(void* x, t_symbol* s, t_atom_long c);
t_atom_long object_attr_getlong(void* x, t_symbol* s);
t_max_err object_attr_setfloat(void* x, t_symbol* s, t_atom_float c);
t_atom_float object_attr_getfloat(void* x, t_symbol* s);
t_max_err object_attr_setsym(void* x, t_symbol* s, t_symbol* c);
t_symbol* object_attr_getsym(void* x, t_symbol* s);
t_max_err object_attr_setobj(void* x, t_symbol* s, t_object* o);
t_object* object_attr_getobj(void* x, t_symbol* s);
t_max_err object_attr_setdouble_array(void* x, t_symbol* s, long count, double* vals);
long object_attr_getdouble_array(void* x, t_symbol* s, long max, double* vals);

/* Outlets. Each new outlet goes to the left of those made before it. */
void* outlet_new(void* x, const char* type);
void* outlet_bang(void* o);
void* outlet_int(void* o, t_atom_long n);
void* outlet_float(void* o, double f);
void* outlet_list(void* o, t_symbol* s, short ac, t_atom* av);
void* outlet_anything(void* o, t_symbol* s, short ac, t_atom* av);

/* Console. Posts may come from any thread; each is kept whole. */
#define KXHOST_PRINTF(fmtIndex, argIndex) __attribute__((format(printf, fmtIndex, argIndex)))
void post(const char* fmt, ...) KXHOST_PRINTF(1, 2);
void cpost(const char* fmt, ...) KXHOST_PRINTF(1, 2);
void object_post(t_object* x, const char* fmt, ...) KXHOST_PRINTF(2, 3);
void object_warn(t_object* x, const char* fmt, ...) KXHOST_PRINTF(2, 3);
void object_error(t_object* x, const char* fmt, ...) KXHOST_PRINTF(2, 3);
void object_error_obtrusive(t_object* x, const char* fmt, ...) KXHOST_PRINTF(2, 3);

/* Dictionaries. */
t_dictionary* dictionary_new(void);
t_max_err dictobj_dictionaryfromstring(t_dictionary** d, const char* str, int str_is_already_json,
                                       char* errorstring);
t_dictionary* dictobj_register(t_dictionary* d, t_symbol** name);
t_max_err dictobj_unregister(t_dictionary* d);
t_dictionary* dictobj_findregistered_retain(t_symbol* name);
t_max_err dictobj_release(t_dictionary* d);
t_symbol* dictobj_namefromptr(t_dictionary* d);

/* Threads. The main thread runs the patch's editing, the attribute accessors that ask for it
 * and the calls deferred to it; the scheduler thread (Overdrive) runs timed events. */
short systhread_ismainthread(void);
/* A call of fn(ob, sym, argc, argv) on the main thread, the atoms copied when it is queued.
 * defer: at once on the main thread, else at the front of the main thread's queue;
 * defer_low: always queued, at the back; defer_medium: at once on the main thread, else at
 * the back of the queue. The result is the host's own. */
void* defer(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv);
void* defer_low(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv);
void* defer_medium(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv);

/* Process services. */
short maxversion(void);
void quittask_install(method m, void* a);

/* The generic calls behind object_method and object_new: every argument is one
 * pointer-sized integer, as the host passes them on 64-bit. */
void* kxhost_object_method(void* x, t_symbol* s, long argc, const intptr_t* argv);
void* kxhost_object_new(t_symbol* name_space, t_symbol* classname, long argc,
                        const intptr_t* argv);

#ifdef __cplusplus
}

#include <cstddef>
#include <type_traits>

namespace kxhost::detail {

/* What the host can pass as one argument: a pointer-sized integer. A floating-point value
 * would be silently truncated by the host, so it does not qualify; pass a pointer to it. */
template <class T>
concept PointerSized = std::is_pointer_v<T> || std::is_null_pointer_v<T> || std::is_integral_v<T> ||
                       std::is_enum_v<T>;

template <PointerSized T>
intptr_t word(T value)
{
    if constexpr (std::is_null_pointer_v<T>)
        return 0;
    else if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<intptr_t>(value);
    else
        return static_cast<intptr_t>(value);
}

/* The host's variable-argument calls pass at most eight arguments after the selector or
 * the class. */
inline constexpr std::size_t maxVariadicArguments = 8;

} // namespace kxhost::detail

template <kxhost::detail::PointerSized... Args>
void* object_method(void* x, t_symbol* s, Args... args)
{
    static_assert(sizeof...(Args) <= kxhost::detail::maxVariadicArguments,
                  "object_method takes at most 8 arguments");
    const intptr_t words[] = {0, kxhost::detail::word(args)...};
    return kxhost_object_method(x, s, static_cast<long>(sizeof...(Args)), words + 1);
}

template <kxhost::detail::PointerSized... Args>
void* object_new(t_symbol* name_space, t_symbol* classname, Args... args)
{
    static_assert(sizeof...(Args) <= kxhost::detail::maxVariadicArguments,
                  "object_new takes at most 8 arguments");
    const intptr_t words[] = {0, kxhost::detail::word(args)...};
    return kxhost_object_new(name_space, classname, static_cast<long>(sizeof...(Args)), words + 1);
}

static_assert(sizeof(t_atom) == 16, "t_atom is a 16-bit tag and an 8-byte value");

#include "platform/max/CommonSymbols.h"
#endif
