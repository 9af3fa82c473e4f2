// Exposes one class of the system to the host as a Jitter class whose objects hold it and
// a box class that wraps the Jitter class as a matrix operator. Host callbacks become
// member calls through trampolines that never let an exception reach the host.
#pragma once

#include "max/Atom.h"
#include "max/Attribute.h"
#include "max/ConsoleStream.h"
#include "max/MainThreadMessages.h"
#include "max/MatrixInputs.h"
#include "max/MethodCast.h"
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
    struct BoxObject;

private:
    // The mirror of the Jitter object's header. It is the first data member, so the
    // wrapped object starts with it and either pointer leads to it through `cpp`.
    WrapperHeader header_;
    // This object's entry among the class's live objects.
    std::uint64_t serial_;

public:
    // The Jitter object: the header and then room for the wrapped object.
    struct JitObject {
        WrapperHeader header;

        T* wrapped() const noexcept { return static_cast<T*>(header.cpp); }
        BoxObject* box() const noexcept { return static_cast<BoxObject*>(header.box); }
    };
    static_assert(std::is_standard_layout_v<JitObject>);
    static_assert(offsetof(JitObject, header) == 0 && sizeof(JitObject) == sizeof(WrapperHeader));

    struct BoxObject {
        t_object ob;
        void* obex;
        JitObject* jit;
    };
    static_assert(std::is_standard_layout_v<BoxObject>);
    static_assert(offsetof(BoxObject, obex) == sizeof(t_object));
    static_assert(offsetof(BoxObject, jit) == sizeof(t_object) + sizeof(void*));

    // A message handler: inlet, message name, arguments.
    using Handler = void (T::*)(std::int32_t inlet, symbol message, Atoms args);
    // The external's class definition: registers attributes and messages on both classes.
    using ClassDefinition = std::function<void(t_class* maxClass, void* jitClass)>;

    static t_class* maxClass() noexcept { return maxClass_; }
    static void* jitClass() noexcept { return jitClass_; }

    // Defines and registers both classes under `name`; each step only when the one before
    // succeeded. A step whose failure shows is posted by name and ends the set-up with the
    // box class unregistered (false). Exceptions of the class definition pass to the caller.
    static bool setupClasses(const char* name, const ClassDefinition& definition);

    // Registers a variable-argument message on the class its name is routed to.
    template <Handler H>
    static t_max_err addMethod(const char* name);
    // The same for a message that runs on the host's main thread only (MainThreadMessages.h).
    template <Handler H>
    static t_max_err addMainThreadMethod(const char* name);

    // Makes the category's attributes and adds each to its class; the first failing
    // addition's code is returned and the rest of the category is left out.
    static t_max_err addAttributeCategory(const std::string& category, const std::vector<Attribute>& records);

    // The host objects around this wrapped object.
    t_object* boxObject() const noexcept { return static_cast<t_object*>(header_.box); }
    t_object* jitObject() const noexcept { return static_cast<t_object*>(header_.self); }

protected:
    // Reads its place from the Jitter object being made, so the wrapped class's own
    // constructor already knows its box.
    MaxCppBase();
    ~MaxCppBase() { live_.delist(serial_); }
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
    // The objects of the class that messages deferred to the main thread may still reach.
    static inline LiveObjects live_;

    // The wrapped object lies at the first 64-byte boundary after the Jitter object's header
    // fields, never over the host's header.
    static constexpr std::size_t jitObjectSize = sizeof(JitObject) + sizeof(T) + 64;
    static std::byte* placement(JitObject* x) noexcept
    {
        const auto after = reinterpret_cast<std::uintptr_t>(x) + sizeof(JitObject);
        return reinterpret_cast<std::byte*>((after + 63) & ~std::uintptr_t{63});
    }

    // True when the wrapped class starts with the mirror, so that the header read at the
    // wrapped object's address is the mirror.
    static constexpr bool mirrorComesFirst() noexcept
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
        return offsetof(T, header_) == 0;
#pragma GCC diagnostic pop
    }

    // The failing step, or null when all three were added.
    static const char* addStandardMethods();

    static void* maxNew(t_symbol* s, long argc, t_atom* argv);
    static void maxFree(BoxObject* box);
    static void* jitNew(t_symbol* s, long argc, t_atom* argv);
    static void jitFree(JitObject* x);

    static void bangTrampoline(BoxObject* box);
    static t_max_err notifyTrampoline(BoxObject* box, t_symbol* s, t_symbol* msg, void* sender, void* data);
    static void assistTrampoline(BoxObject* box, void* b, long io, long index, char* text);
    // Calls receive(wrapped object, inlet) for a message to x; what it throws is posted on the box.
    template <class Receive>
    static void receiveMessage(JitObject* x, Receive&& receive);
    template <Handler H>
    static void messageTrampoline(JitObject* x, t_symbol* s, long argc, t_atom* argv);
    template <Handler H>
    static void mainThreadTrampoline(JitObject* x, t_symbol* s, long argc, t_atom* argv);
    template <Handler H>
    static void deferredTrampoline(void* x, t_symbol* s, short argc, t_atom* argv);
    static t_max_err addTrampoline(method fn, const char* name);

    // "NAME: class set-up failed at STEP WHAT", owner-less, as a failed set-up step is posted.
    static void postSetupFailure(const char* step, const char* what)
    {
        t_symbol* name = jitClass_ ? class_nameget(static_cast<t_class*>(jitClass_)) : nullptr;
        object_error(nullptr, "%s: class set-up failed at %s %s", name ? name->s_name : "", step, what);
    }

    static T* wrappedOf(BoxObject* box) noexcept
    {
        return box && box->jit ? box->jit->wrapped() : nullptr;
    }
};

template <class T>
MaxCppBase<T>::MaxCppBase()
    : header_{{}, static_cast<T*>(this), construction_.self, construction_.box},
      serial_(live_.enlist(static_cast<T*>(this)))
{
}

template <class T>
bool MaxCppBase<T>::setupClasses(const char* name, const ClassDefinition& definition)
{
    static_assert(!std::is_polymorphic_v<T>, "the wrapped object must begin with the wrapper's fields");
    static_assert(mirrorComesFirst(), "the wrapped object must begin with the wrapper's fields");
    const auto failed = [name](const char* step) {
        object_error(nullptr, "%s: class set-up failed at %s", name, step);
        return false;
    };
    void* jclass = jit_class_new(name, asMethod(&jitNew), asMethod(&jitFree), static_cast<long>(jitObjectSize),
                                 A_GIMME, 0);
    if (jclass == nullptr)
        return failed("jit_class_new");
    auto* mop = static_cast<t_jit_object*>(jit_object_new(_jit_sym_jit_mop, -1, -1));
    if (mop == nullptr)
        return failed("jit_object_new jit_mop");
    if (jit_class_addadornment(jclass, mop) != JIT_ERR_NONE)
        return failed("jit_class_addadornment");
    if (jit_class_register(jclass) != JIT_ERR_NONE)
        return failed("jit_class_register");
    jitClass_ = jclass;

    t_class* mclass = class_new(name, asMethod(&maxNew), asMethod(&maxFree), static_cast<long>(sizeof(BoxObject)),
                                nullptr, A_GIMME, 0);
    if (mclass == nullptr)
        return failed("class_new");
    max_jit_class_obex_setup(mclass, static_cast<long>(offsetof(BoxObject, obex)));
    if (max_jit_class_mop_wrap(mclass, static_cast<t_class*>(jclass), mopWrapFlags) != JIT_ERR_NONE)
        return failed("max_jit_class_mop_wrap");
    maxClass_ = mclass;
    if (const char* step = addStandardMethods())
        return failed(step);
    if (definition)
        definition(mclass, jclass);
    max_jit_class_wrap_standard(mclass, static_cast<t_class*>(jclass), 0);
    if (class_register(_sym_box, mclass) != MAX_ERR_NONE)
        return failed("class_register");
    return true;
}

template <class T>
const char* MaxCppBase<T>::addStandardMethods()
{
    // All three names are routed to the box class.
    static_assert(maxClassNames[2] == "bang" && maxClassNames[7] == "notify" && maxClassNames[8] == "assist");
    if (class_addmethod(maxClass_, asMethod(&bangTrampoline), "bang", A_NOTHING, 0) != MAX_ERR_NONE)
        return "class_addmethod bang";
    if (class_addmethod(maxClass_, asMethod(&notifyTrampoline), "notify", A_CANT, 0) != MAX_ERR_NONE)
        return "class_addmethod notify";
    if (class_addmethod(maxClass_, asMethod(&assistTrampoline), "assist", A_CANT, 0) != MAX_ERR_NONE)
        return "class_addmethod assist";
    return nullptr;
}

template <class T>
template <typename MaxCppBase<T>::Handler H>
t_max_err MaxCppBase<T>::addMethod(const char* name)
{
    return addTrampoline(asMethod(&messageTrampoline<H>), name);
}

template <class T>
template <typename MaxCppBase<T>::Handler H>
t_max_err MaxCppBase<T>::addMainThreadMethod(const char* name)
{
    return addTrampoline(asMethod(&mainThreadTrampoline<H>), name);
}

template <class T>
t_max_err MaxCppBase<T>::addTrampoline(method fn, const char* name)
{
    const bool onBox = isMaxClassName(name);
    const t_max_err result = onBox ? class_addmethod(maxClass_, fn, name, A_GIMME, 0)
                                   : static_cast<t_max_err>(jit_class_addmethod(jitClass_, fn, name, A_GIMME, 0));
    if (result != 0)
        postSetupFailure(onBox ? "class_addmethod" : "jit_class_addmethod", name);
    return result;
}

template <class T>
t_max_err MaxCppBase<T>::addAttributeCategory(const std::string& category, const std::vector<Attribute>& records)
{
    for (t_object* attr : makeAttributes(category, records)) {
        auto* name = static_cast<t_symbol*>(object_method(attr, _sym_getname));
        const bool onBox = name && isMaxClassName(name->s_name);
        const t_max_err result = onBox ? class_addattr(maxClass_, attr)
                                       : static_cast<t_max_err>(jit_class_addattr(jitClass_, attr));
        if (result != 0) {
            postSetupFailure(onBox ? "class_addattr" : "jit_class_addattr", name ? name->s_name : "");
            return result;
        }
    }
    return 0;
}

template <class T>
void* MaxCppBase<T>::maxNew(t_symbol* s, long argc, t_atom* argv)
{
    auto* box = static_cast<BoxObject*>(max_jit_object_alloc(maxClass_, s));
    if (box == nullptr)
        return nullptr;
    try {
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
    } catch (...) {
        utility::postCurrentException(nullptr, "unstable, failed to create box: ");
        object_free(box);
        return nullptr;
    }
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
    WrapperHeader& header = x->header;
    BoxObject* box = nullptr;
    std::byte* where = placement(x);
    try {
        symbol name{class_nameget(static_cast<t_class*>(jitClass_))};
        Atoms args = atoms(argc, argv);
        if (argc >= 2 && argv[0].a_type == A_OBJ) {
            box = static_cast<BoxObject*>(atom_getobj(&argv[0]));
            max_jit_obex_jitob_set(box, x);
            name = symbol{atom_getsym(&argv[1])};
            args = args.subspan(2);
        }
        header.box = box;
        header.self = x;
        header.cpp = where;
        construction_ = {x, box};
        T* wrapped = ::new (static_cast<void*>(where)) T(name, args);
        construction_ = {};
        header.cpp = wrapped;
        return x;
    } catch (...) {
        construction_ = {};
        header.cpp = nullptr;
        utility::postCurrentException(nullptr, "unstable, failed to create jit object: ");
        // Freed without the wrapped destructor: with cpp null, jitFree runs nothing.
        if (box)
            max_jit_obex_jitob_set(box, nullptr);
        jit_object_free(x);
        return nullptr;
    }
}

template <class T>
void MaxCppBase<T>::jitFree(JitObject* x)
{
    // Unreachable from host callbacks before its destruction begins: matrices it frees on
    // the way notify the box.
    if (x == nullptr)
        return;
    if (auto* wrapped = static_cast<T*>(std::exchange(x->header.cpp, nullptr)))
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
    } catch (...) {
        utility::postCurrentException(&box->ob);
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
    } catch (...) {
        utility::postCurrentException(&box->ob);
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
    } catch (...) {
        utility::postCurrentException(&box->ob);
    }
    text[assistTextSize - 1] = '\0';
}

template <class T>
template <class Receive>
void MaxCppBase<T>::receiveMessage(JitObject* x, Receive&& receive)
{
    T* wrapped = x ? x->wrapped() : nullptr;
    if (wrapped == nullptr)
        return;
    BoxObject* box = x->box();
    try {
        const long inlet = box ? max_jit_obex_inletnumber_get(box) : 0;
        receive(*wrapped, inlet);
    } catch (...) {
        utility::postCurrentException(box ? &box->ob : nullptr);
    }
}

template <class T>
template <typename MaxCppBase<T>::Handler H>
void MaxCppBase<T>::messageTrampoline(JitObject* x, t_symbol* s, long argc, t_atom* argv)
{
    receiveMessage(x, [&](T& wrapped, long inlet) {
        (wrapped.*H)(static_cast<std::int32_t>(inlet), symbol{s}, atoms(argc, argv));
    });
}

template <class T>
template <typename MaxCppBase<T>::Handler H>
void MaxCppBase<T>::mainThreadTrampoline(JitObject* x, t_symbol* s, long argc, t_atom* argv)
{
    if (systhread_ismainthread()) {
        messageTrampoline<H>(x, s, argc, argv);
        return;
    }
    receiveMessage(x, [&](T& wrapped, long inlet) {
        deferMessage(x, asMethod(&deferredTrampoline<H>), s, wrapped.serial_, inlet, argc, argv);
    });
}

template <class T>
template <typename MaxCppBase<T>::Handler H>
void MaxCppBase<T>::deferredTrampoline(void*, t_symbol* s, short argc, t_atom* argv)
{
    const auto message = deferredMessage(argc, argv);
    if (!message)
        return;
    // Found by its serial, then called without a lock: deferred messages and the freeing of
    // a box both run on the main thread, so a box found here lives until the call returns.
    T* wrapped = static_cast<T*>(live_.find(message->serial));
    if (wrapped == nullptr)
        return;
    try {
        (wrapped->*H)(message->inlet, symbol{s}, message->args);
    } catch (...) {
        utility::postCurrentException(wrapped->boxObject());
    }
}

} // namespace kx::max
