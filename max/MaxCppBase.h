// Exposes one class of the system to the host as a Jitter class whose objects hold it and
// a box class that wraps the Jitter class as a matrix operator. Host callbacks become
// member calls through trampolines that never let an exception reach the host.
#pragma once

#include "max/Atom.h"
#include "max/Attribute.h"
#include "max/ConsoleStream.h"
#include "max/MatrixInputs.h"
#include "max/ObjectLayout.h"
#include "platform/max/JitterApi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kx::max {

// Names whose messages and attributes belong to the box class; all others go to the
// Jitter class.
inline constexpr std::array<std::string_view, 10> maxClassNames{
    "int", "float", "bang", "loadbang", "jit_matrix", "outputmatrix", "clear", "notify", "assist", "inletinfo"};

inline bool isMaxClassName(std::string_view name)
{
    for (auto candidate : maxClassNames)
        if (candidate == name)
            return true;
    return false;
}

inline constexpr long mopWrapFlags = MAX_JIT_MOP_FLAGS_OWN_BANG | MAX_JIT_MOP_FLAGS_OWN_NAME |
                                     MAX_JIT_MOP_FLAGS_OWN_TYPE | MAX_JIT_MOP_FLAGS_OWN_NOTIFY |
                                     MAX_JIT_MOP_FLAGS_OWN_ADAPT;
static_assert(mopWrapFlags == 794);

inline constexpr std::size_t assistTextSize = 512;

template <class T>
class MaxCppBase {
public:
    struct JitObject;
    struct BoxObject;

private:
    // The mirror of the Jitter object's header fields. They are the first data members, so
    // the wrapped object starts with them and either pointer leads to it through `cpp`.
    t_object header_;
    T* cpp_;
    JitObject* self_;
    BoxObject* box_;

public:
    struct BoxObject {
        t_object ob;
        void* obex;
        JitObject* jit;
    };
    struct JitObject {
        t_object ob;
        T* cpp;
        JitObject* self;
        BoxObject* box;
    };

    // A message handler: inlet, message name, arguments.
    using Handler = void (T::*)(std::int32_t inlet, symbol message, Atoms args);
    // The external's class definition: registers attributes and messages on both classes.
    using ClassDefinition = std::function<void(t_class* maxClass, void* jitClass)>;

    static t_class* maxClass() noexcept { return maxClass_; }
    static void* jitClass() noexcept { return jitClass_; }

    // Defines and registers both classes under `name`; each step only when the one before
    // succeeded. Exceptions of the class definition pass to the caller.
    static void setupClasses(const char* name, const ClassDefinition& definition);

    // Registers a variable-argument message on the class its name is routed to.
    template <Handler H>
    static t_max_err addMethod(const char* name);

    // Makes the category's attributes and adds each to its class; the first failing
    // addition's code is returned and the rest of the category is left out.
    static t_max_err addAttributeCategory(const std::string& category, const std::vector<Attribute>& records);

    // The host objects around this wrapped object.
    t_object* boxObject() const noexcept { return reinterpret_cast<t_object*>(box_); }
    t_object* jitObject() const noexcept { return reinterpret_cast<t_object*>(self_); }

protected:
    // Reads its place from the Jitter object being made, so the wrapped class's own
    // constructor already knows its box.
    MaxCppBase() noexcept;
    ~MaxCppBase() = default;
    MaxCppBase(const MaxCppBase&) = delete;
    MaxCppBase& operator=(const MaxCppBase&) = delete;

    // Makes the extra matrix inputs of the box's adornment (kept in mopAdornment); run after
    // the host's matrix-operator set-up and before the outputs are made.
    t_jit_err setupInputs() { return setupMatrixInputs(boxObject(), mopAdornment, mopInputs); }

    // The matrix-operator members, filled by the wrapped class's outlet set-up.
    void* mopAdornment = nullptr;
    MatrixInputs mopInputs;
    // Index 0 the message outlet, index 1 the dump outlet.
    std::vector<void*> messageOutlets;
    // The matrix outlets in output order, filled by the outputs' set-up.
    std::vector<void*> matrixOutlets;

private:
    template <class, class>
    friend class JitMopCpp6;

    struct Construction {
        JitObject* self = nullptr;
        BoxObject* box = nullptr;
    };
    static inline thread_local Construction construction_{};
    static inline t_class* maxClass_ = nullptr;
    static inline void* jitClass_ = nullptr;

    // The wrapped object lies at the first 64-byte boundary after the Jitter object's header
    // fields, never over the host's header.
    static constexpr std::size_t jitObjectSize = sizeof(JitObject) + sizeof(T) + 64;
    static std::byte* placement(JitObject* x) noexcept
    {
        const auto after = reinterpret_cast<std::uintptr_t>(x) + sizeof(JitObject);
        return reinterpret_cast<std::byte*>((after + 63) & ~std::uintptr_t{63});
    }

    static void addStandardMethods();

    static void* maxNew(t_symbol* s, long argc, t_atom* argv);
    static void maxFree(BoxObject* box);
    static void* jitNew(t_symbol* s, long argc, t_atom* argv);
    static void jitFree(JitObject* x);

    static void bangTrampoline(BoxObject* box);
    static t_max_err notifyTrampoline(BoxObject* box, t_symbol* s, t_symbol* msg, void* sender, void* data);
    static void assistTrampoline(BoxObject* box, void* b, long io, long index, char* text);
    template <Handler H>
    static void messageTrampoline(JitObject* x, t_symbol* s, long argc, t_atom* argv);

    static T* wrappedOf(BoxObject* box) noexcept
    {
        return box && box->jit ? box->jit->cpp : nullptr;
    }

};

template <class T>
MaxCppBase<T>::MaxCppBase() noexcept
    : header_{}, cpp_(static_cast<T*>(this)), self_(construction_.self), box_(construction_.box)
{
}

template <class T>
void MaxCppBase<T>::setupClasses(const char* name, const ClassDefinition& definition)
{
    static_assert(!std::is_polymorphic_v<T>, "the wrapped object must begin with the wrapper's fields");
    void* jclass = jit_class_new(name, kxhost::as_method(&jitNew), kxhost::as_method(&jitFree),
                                 static_cast<long>(jitObjectSize), A_GIMME, 0);
    if (jclass == nullptr)
        return;
    auto* mop = static_cast<t_jit_object*>(jit_object_new(_jit_sym_jit_mop, -1, -1));
    if (mop == nullptr)
        return;
    if (jit_class_addadornment(jclass, mop) != 0 || jit_class_register(jclass) != 0)
        return;
    jitClass_ = jclass;

    t_class* mclass = class_new(name, kxhost::as_method(&maxNew), kxhost::as_method(&maxFree),
                                static_cast<long>(sizeof(BoxObject)), nullptr, A_GIMME, 0);
    if (mclass == nullptr)
        return;
    if (max_jit_class_obex_setup(mclass, static_cast<long>(offsetof(BoxObject, obex))) != 0)
        return;
    if (max_jit_class_mop_wrap(mclass, jclass, mopWrapFlags) != 0)
        return;
    maxClass_ = mclass;
    addStandardMethods();
    if (definition)
        definition(mclass, jclass);
    if (max_jit_class_wrap_standard(mclass, jclass, 0) != 0)
        return;
    class_register(_sym_box, mclass);
}

template <class T>
void MaxCppBase<T>::addStandardMethods()
{
    // All three names are routed to the box class.
    static_assert(maxClassNames[2] == "bang" && maxClassNames[7] == "notify" && maxClassNames[8] == "assist");
    class_addmethod(maxClass_, kxhost::as_method(&bangTrampoline), "bang", A_NOTHING, 0);
    class_addmethod(maxClass_, kxhost::as_method(&notifyTrampoline), "notify", A_CANT, 0);
    class_addmethod(maxClass_, kxhost::as_method(&assistTrampoline), "assist", A_CANT, 0);
}

template <class T>
template <typename MaxCppBase<T>::Handler H>
t_max_err MaxCppBase<T>::addMethod(const char* name)
{
    const auto fn = kxhost::as_method(&messageTrampoline<H>);
    if (isMaxClassName(name))
        return class_addmethod(maxClass_, fn, name, A_GIMME, 0);
    return static_cast<t_max_err>(jit_class_addmethod(jitClass_, fn, name, A_GIMME, 0));
}

template <class T>
t_max_err MaxCppBase<T>::addAttributeCategory(const std::string& category, const std::vector<Attribute>& records)
{
    for (t_object* attr : makeAttributes(category, records)) {
        auto* name = static_cast<t_symbol*>(object_method(attr, _sym_getname));
        const t_max_err result = name && isMaxClassName(name->s_name)
                                     ? class_addattr(maxClass_, attr)
                                     : static_cast<t_max_err>(jit_class_addattr(jitClass_, attr));
        if (result != 0)
            return result;
    }
    return 0;
}

template <class T>
void* MaxCppBase<T>::maxNew(t_symbol* s, long argc, t_atom* argv)
{
    auto* box = static_cast<BoxObject*>(max_jit_object_alloc(maxClass_, s));
    if (box == nullptr)
        return nullptr;
    std::vector<t_atom> args(static_cast<std::size_t>(std::max(argc, 0L)) + 2);
    atom_setobj(&args[0], box);
    atom_setsym(&args[1], s);
    for (long i = 0; i < argc; ++i)
        args[static_cast<std::size_t>(i) + 2] = argv[i];
    void* jit = jit_object_new(s, static_cast<long>(args.size()), args.data());
    if (jit == nullptr) {
        object_free(box);
        return nullptr;
    }
    box->jit = static_cast<JitObject*>(jit);
    const long offset = max_jit_attr_args_offset(static_cast<short>(argc), argv);
    if (offset < argc)
        max_jit_attr_args(box, static_cast<short>(argc - offset), argv + offset);
    return box;
}

template <class T>
void MaxCppBase<T>::maxFree(BoxObject* box)
{
    // Stop hearing the output matrices and clear the outputs, up to the first failure.
    if (void* mop = max_jit_obex_adornment_get(box, _jit_sym_jit_mop)) {
        const t_atom_long outputs = object_attr_getlong(mop, _jit_sym_outputcount);
        for (t_atom_long i = 1; i <= outputs; ++i) {
            void* output = jit_object_method(mop, _jit_sym_getoutput, i);
            if (output == nullptr ||
                jit_object_detach(object_attr_getsym(output, _jit_sym_matrixname), box) != 0 ||
                object_attr_setsym(output, _jit_sym_matrixname, nullptr) != 0 ||
                object_attr_setobj(output, _jit_sym_matrix, nullptr) != 0)
                break;
        }
    }
    max_jit_mop_free(box);
    jit_object_free(box->jit);
    max_jit_object_free(box);
}

template <class T>
void* MaxCppBase<T>::jitNew(t_symbol*, long argc, t_atom* argv)
{
    auto* x = static_cast<JitObject*>(jit_object_alloc(jitClass_));
    if (x == nullptr)
        return nullptr;
    symbol name{class_nameget(static_cast<t_class*>(jitClass_))};
    Atoms args = atoms(argc, argv);
    if (argc >= 2 && argv[0].a_type == A_OBJ) {
        x->box = static_cast<BoxObject*>(atom_getobj(&argv[0]));
        max_jit_obex_jitob_set(x->box, x);
        name = symbol{atom_getsym(&argv[1])};
        args = args.subspan(2);
    } else {
        x->box = nullptr;
    }
    std::byte* where = placement(x);
    x->self = x;
    x->cpp = reinterpret_cast<T*>(where);
    construction_ = {x, x->box};
    try {
        T* wrapped = ::new (static_cast<void*>(where)) T(name, args);
        construction_ = {};
        x->cpp = wrapped;
        return x;
    } catch (const std::exception& e) {
        construction_ = {};
        x->cpp = nullptr;
        object_error(nullptr, "unstable, failed to create jit object: %s", e.what());
        // Freed without the wrapped destructor: with cpp null, jitFree runs nothing.
        if (x->box)
            max_jit_obex_jitob_set(x->box, nullptr);
        jit_object_free(x);
        return nullptr;
    }
}

template <class T>
void MaxCppBase<T>::jitFree(JitObject* x)
{
    // Unreachable from host callbacks before its destruction begins: matrices it frees on
    // the way notify the box.
    if (T* wrapped = x ? std::exchange(x->cpp, nullptr) : nullptr)
        std::destroy_at(wrapped);
}

template <class T>
void MaxCppBase<T>::bangTrampoline(BoxObject* box)
{
    T* wrapped = wrappedOf(box);
    if (wrapped == nullptr)
        return;
    try {
        wrapped->bang(static_cast<std::int32_t>(max_jit_obex_inletnumber_get(box)));
    } catch (const std::exception& e) {
        utility::postErrorLines(reinterpret_cast<t_object*>(box), e.what());
    }
}

template <class T>
t_max_err MaxCppBase<T>::notifyTrampoline(BoxObject* box, t_symbol* s, t_symbol* msg, void* sender, void* data)
{
    T* wrapped = wrappedOf(box);
    if (wrapped == nullptr)
        return 0;
    try {
        return wrapped->notify(s, msg, sender, data);
    } catch (const std::exception& e) {
        utility::postErrorLines(reinterpret_cast<t_object*>(box), e.what());
        return 0;
    }
}

template <class T>
void MaxCppBase<T>::assistTrampoline(BoxObject* box, void*, long io, long index, char* text)
{
    T* wrapped = wrappedOf(box);
    if (wrapped == nullptr || text == nullptr)
        return;
    try {
        wrapped->assist(io, index, text);
    } catch (const std::exception& e) {
        utility::postErrorLines(reinterpret_cast<t_object*>(box), e.what());
    }
    text[assistTextSize - 1] = '\0';
}

template <class T>
template <typename MaxCppBase<T>::Handler H>
void MaxCppBase<T>::messageTrampoline(JitObject* x, t_symbol* s, long argc, t_atom* argv)
{
    if (x == nullptr || x->cpp == nullptr)
        return;
    try {
        const auto inlet = x->box ? max_jit_obex_inletnumber_get(x->box) : 0;
        (x->cpp->*H)(static_cast<std::int32_t>(inlet), symbol{s}, atoms(argc, argv));
    } catch (const std::exception& e) {
        utility::postErrorLines(reinterpret_cast<t_object*>(x->box), e.what());
    }
}

} // namespace kx::max
