/* The Jitter programming interface of the headless host: Jitter classes and objects,
 * matrices and their info, the matrix-operator (mop) wrapping of a box, and the box's
 * object extension (obex). */
#pragma once

#include "platform/max/MaxApi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef t_atom_long t_jit_err;
typedef t_object t_jit_object;

/* Four letters packed into 32 bits, first letter in the highest byte. */
#define KXHOST_FOURCC(a, b, c, d)                                                                  \
    ((t_jit_err)(((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d)))

#define JIT_ERR_NONE 0
#define JIT_ERR_GENERIC KXHOST_FOURCC('E', 'R', 'O', 'R')
#define JIT_ERR_INVALID_OBJECT KXHOST_FOURCC('I', 'N', 'O', 'B')
#define JIT_ERR_OBJECT_BUSY KXHOST_FOURCC('O', 'B', 'S', 'Y')
#define JIT_ERR_OUT_OF_MEM KXHOST_FOURCC('O', 'M', 'E', 'M')
#define JIT_ERR_INVALID_PTR KXHOST_FOURCC('I', 'N', 'V', 'P')
#define JIT_ERR_DUPLICATE KXHOST_FOURCC('D', 'U', 'P', 'L')
#define JIT_ERR_OUT_OF_BOUNDS KXHOST_FOURCC('O', 'B', 'N', 'D')
#define JIT_ERR_MATRIX_UNKNOWN KXHOST_FOURCC('M', 'X', 'U', 'N')

#define JIT_MATRIX_MAX_DIMCOUNT 32
#define JIT_MATRIX_MAX_PLANECOUNT 32

/* Matrix info flags: 0x8004 together means the matrix only points at memory it does not
 * own (by reference) and that the flags are to be honoured. */
#define JIT_MATRIX_DATA_REFERENCE 0x00000004
#define JIT_MATRIX_DATA_FLAGS_USE 0x00008000

/* Matrix-operator ownership flags for max_jit_class_mop_wrap: the box class provides the
 * named behaviour itself, so the host adds none for it. */
#define MAX_JIT_MOP_FLAGS_OWN_JIT_MATRIX 0x00000001
#define MAX_JIT_MOP_FLAGS_OWN_BANG 0x00000002
#define MAX_JIT_MOP_FLAGS_OWN_OUTPUTMATRIX 0x00000004
#define MAX_JIT_MOP_FLAGS_OWN_NAME 0x00000008
#define MAX_JIT_MOP_FLAGS_OWN_TYPE 0x00000010
#define MAX_JIT_MOP_FLAGS_OWN_DIM 0x00000020
#define MAX_JIT_MOP_FLAGS_OWN_PLANECOUNT 0x00000040
#define MAX_JIT_MOP_FLAGS_OWN_CLEAR 0x00000080
#define MAX_JIT_MOP_FLAGS_OWN_NOTIFY 0x00000100
#define MAX_JIT_MOP_FLAGS_OWN_ADAPT 0x00000200
#define MAX_JIT_MOP_FLAGS_OWN_OUTPUTMODE 0x00000400

typedef struct _jit_matrix_info {
    long size;
    t_symbol* type;
    long flags;
    long dimcount;
    long dim[JIT_MATRIX_MAX_DIMCOUNT];
    long dimstride[JIT_MATRIX_MAX_DIMCOUNT];
    long planecount;
} t_jit_matrix_info;

/* Jitter classes and objects. jit_object_new and jit_object_method are below. */
void* jit_class_new(const char* name, method mnew, method mfree, long size, ...);
t_jit_err jit_class_addmethod(void* c, method m, const char* name, ...);
t_jit_err jit_class_addattr(void* c, t_jit_object* attr);
t_jit_err jit_class_addadornment(void* c, t_jit_object* o);
t_jit_err jit_class_register(void* c);
void* jit_class_findbyname(t_symbol* classname);
void* jit_object_alloc(void* c);
t_jit_err jit_object_free(void* x);
void* jit_object_register(void* x, t_symbol* s);
void* jit_object_findregistered(t_symbol* s);
void* jit_object_attach(t_symbol* s, void* x);
t_jit_err jit_object_detach(t_symbol* s, void* x);
t_jit_err jit_matrix_info_default(t_jit_matrix_info* info);

/* The box side: object extension and wrapping. */
void max_jit_class_obex_setup(t_class* mclass, long oboffset);
t_jit_err max_jit_class_mop_wrap(t_class* mclass, t_class* jclass, long flags);
void max_jit_class_wrap_standard(t_class* mclass, t_class* jclass, long flags);
void* max_jit_object_alloc(t_class* mclass, t_symbol* jitter_classname);
void max_jit_object_free(void* x);
void max_jit_obex_jitob_set(void* x, void* jitob);
void* max_jit_obex_jitob_get(void* x);
void* max_jit_obex_adornment_get(void* x, t_symbol* classname);
void max_jit_obex_dumpout_set(void* x, void* outlet);
void* max_jit_obex_dumpout_get(void* x);
long max_jit_obex_inletnumber_get(void* x);
t_max_err max_jit_obex_proxy_new(void* x, long c);
long max_jit_attr_args_offset(short ac, t_atom* av);
void max_jit_attr_args(void* x, short ac, t_atom* av);

/* The box's matrix operator. */
t_jit_err max_jit_mop_setup(void* x);
t_jit_err max_jit_mop_variable_addinputs(void* x, long c);
t_jit_err max_jit_mop_variable_addoutputs(void* x, long c);
t_jit_err max_jit_mop_matrixout_new(void* x, long c);
void* max_jit_mop_io_getoutlet(void* mop_io);
t_jit_err max_jit_mop_restrict_info(void* x, void* p, t_jit_matrix_info* info);
t_jit_err max_jit_mop_notify(void* x, t_symbol* s, t_symbol* msg);
void max_jit_mop_free(void* x);
t_jit_err jit_mop_output_nolink(void* mop, long c);
t_jit_err jit_mop_input_nolink(void* mop, long c);

#ifdef __cplusplus
}

template <kxhost::detail::PointerSized... Args>
void* jit_object_new(t_symbol* classname, Args... args)
{
    static_assert(sizeof...(Args) <= kxhost::detail::maxVariadicArguments,
                  "jit_object_new takes at most 8 arguments");
    return object_new(gensym("jitter"), classname, args...);
}

template <kxhost::detail::PointerSized... Args>
void* jit_object_method(void* x, t_symbol* s, Args... args)
{
    static_assert(sizeof...(Args) <= kxhost::detail::maxVariadicArguments,
                  "jit_object_method takes at most 8 arguments");
    return object_method(x, s, args...);
}
#endif
