/*
 * Keeps every class record for the life of the process in one mutex-guarded table, along with a
 * map from name space and name to record that registration fills. class_new and jit_class_new read
 * the variadic list of argument types, choose a word-call adapter for that signature (null when
 * there is none) and store both with the constructor. Methods, attributes and adornments are added
 * later under the record's own mutex, and registration makes the class findable by name; findClass
 * first defines the built-in Jitter classes. The Jitter entry points register under the name space
 * "jitter" and turn any Max error into JIT_ERR_GENERIC.
 */
#include "platform/max/Classes.h"

#include "platform/max/Attributes.h"
#include "platform/max/Faults.h"
#include "platform/max/JitterApi.h"

#include <map>
#include <mutex>

namespace kxhost {
namespace {

// all owns the records and nothing here removes them, so the pointers handed out stay valid;
// registered only looks them up.
struct ClassTables {
    std::mutex mutex;
    std::vector<std::unique_ptr<ClassRecord>> all;
    std::map<std::pair<t_symbol*, t_symbol*>, ClassRecord*> registered;
};

ClassTables& tables()
{
    // A function-local static is built on first use, so classes made during other static
    // initialisation still find it.
    static ClassTables instance;
    return instance;
}

// The calls from words to a constructor or a method registered by code with these argument
// types: null where the host has no signature to call it through.
WordCall constructorCall(const std::vector<short>& types)
{
    // Only a constructor with no arguments or a lone A_GIMME gets a call; class_new with A_LONG
    // gets a null one.
    if (types.empty())
        return &WordCaller<PlainNew>::call;
    if (types == std::vector<short>{A_GIMME})
        return &WordCaller<GimmeNew>::call;
    return nullptr;
}

WordCall messageCall(const std::vector<short>& types)
{
    // The first type alone picks the adapter; A_FLOAT and A_CANT, which addCodeMethod accepts, get
    // null here.
    if (types.empty())
        return &WordCaller<BangMethod>::call;
    switch (types.front()) {
    case A_LONG:
        return &WordCaller<LongMethod>::call;
    case A_SYM:
        return &WordCaller<SymbolMethod>::call;
    case A_GIMME:
        return &WordCaller<GimmeMethod>::call;
    default:
        return nullptr;
    }
}

} // namespace

ClassRecord* makeClass(t_symbol* name, TypedFunction mnew, method mfree, long size,
                       std::vector<short> types, bool jitter)
{
    auto cls = std::make_unique<ClassRecord>();
    cls->name = name;
    cls->mnew = mnew.fn;
    cls->newCall = mnew.call;
    cls->mfree = mfree;
    cls->size = size;
    cls->newTypes = std::move(types);
    cls->jitter = jitter;
    std::scoped_lock lock(tables().mutex);
    tables().all.push_back(std::move(cls));
    return tables().all.back().get();
}

std::vector<short> readTypes(va_list args)
{
    std::vector<short> types;
    // Reads at most 10 types and stops early at A_NOTHING. Each is fetched as an int because a
    // short is promoted when passed variadically. The caller owns va_start and va_end.
    for (int i = 0; i < 10; ++i) {
        const int type = va_arg(args, int);
        if (type == A_NOTHING)
            break;
        types.push_back(static_cast<short>(type));
    }
    return types;
}

t_max_err addCodeMethod(const char* call, ClassRecord* cls, method fn, t_symbol* name, std::vector<short> types)
{
    // For example, types {A_LONG, A_LONG} are refused, while {} and {A_GIMME} pass.
    const bool known = types.empty() || (types.size() == 1 && (types[0] == A_LONG || types[0] == A_FLOAT ||
                                                               types[0] == A_SYM || types[0] == A_GIMME ||
                                                               types[0] == A_CANT));
    if (!known) {
        // The host could only call it through a signature that is not its own.
        hostError(std::string(call) + ": \"" + (name ? name->s_name : "") +
                  "\" takes argument types the host does not pass; it calls methods of none or one of "
                  "A_LONG, A_FLOAT, A_SYM, A_GIMME and A_CANT");
        return MAX_ERR_GENERIC;
    }
    const WordCall wordCall = messageCall(types);
    return addMethod(cls, {fn, wordCall}, name, std::move(types));
}

t_max_err addMethod(ClassRecord* cls, TypedFunction fn, t_symbol* name, std::vector<short> types, void* failure)
{
    if (!cls || !fn.fn || !name)
        return MAX_ERR_INVALID_PTR;
    // A new method replaces one of the same name, except an entry marked unsimulated.
    std::unique_lock lock(cls->mutex);
    if (auto held = cls->methods.find(name); held != cls->methods.end() && held->second.unsimulated) {
        // The class lock is released before the error is reported.
        lock.unlock();
        // A class that wants the message claims it with its mop-wrap flag instead.
        hostError(std::string("class_addmethod: \"") + name->s_name + "\" of " + cls->name->s_name +
                  " is a standard matrix-operator method of its mop wrap");
        return MAX_ERR_DUPLICATE;
    }
    cls->methods[name] = MethodEntry{fn.fn, fn.call, std::move(types), failure};
    return MAX_ERR_NONE;
}

t_max_err addAttribute(ClassRecord* cls, t_object* attr)
{
    if (!cls || !attributeState(attr))
        return MAX_ERR_INVALID_PTR;
    std::unique_lock lock(cls->mutex);
    // Names are unique per class: a duplicate leaves both attributeIndex and the ordered
    // attributes list unchanged.
    if (!cls->attributeIndex.emplace(attributeName(attr), attr).second)
        return MAX_ERR_DUPLICATE;
    cls->attributes.push_back(attr);
    return MAX_ERR_NONE;
}

t_max_err registerClass(t_symbol* nameSpace, ClassRecord* cls)
{
    if (!cls || !nameSpace)
        return MAX_ERR_INVALID_PTR;
    std::scoped_lock lock(tables().mutex);
    auto [where, added] = tables().registered.emplace(std::make_pair(nameSpace, cls->name), cls);
    // Registering the same record under the same key again succeeds; a different record with that
    // name space and name is a duplicate.
    if (!added && where->second != cls)
        return MAX_ERR_DUPLICATE;
    // nameSpace holds the latest space the class was registered in.
    cls->nameSpace = nameSpace;
    return MAX_ERR_NONE;
}

ClassRecord* findClass(t_symbol* nameSpace, t_symbol* name)
{
    // The built-in Jitter classes are defined before the lookup, so they are found from the first
    // call.
    ensureBuiltins();
    std::scoped_lock lock(tables().mutex);
    auto found = tables().registered.find({nameSpace, name});
    return found == tables().registered.end() ? nullptr : found->second;
}

} // namespace kxhost

using namespace kxhost;

extern "C" {

t_class* class_new(const char* name, const method mnew, const method mfree, long size,
                   const method /*mmenu*/, short type, ...)
{
    if (!name || injectedFailure("class_new"))
        return nullptr;
    std::vector<short> types;
    // The named first type starts the list and the variadic rest follows it; A_NOTHING as the
    // first type means no arguments.
    if (type != A_NOTHING) {
        types.push_back(type);
        va_list args;
        // The interface fixes `type` as a short, which the variadic call promotes. The
        // compilers' va_start finds the variable arguments from the function's own frame and
        // ignores its second argument (the rule C23 made standard), so clang's warning about
        // the promotion is silenced here alone.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
        va_start(args, type);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
        auto rest = readTypes(args);
        va_end(args);
        types.insert(types.end(), rest.begin(), rest.end());
    }
    const WordCall call = constructorCall(types);
    // The menu function is not used; box classes are made with jitter set to false.
    return makeClass(gensym(name), {mnew, call}, mfree, size, std::move(types), false);
}

t_max_err class_addmethod(t_class* c, const method m, const char* name, ...)
{
    if (injectedFailure("class_addmethod"))
        return MAX_ERR_GENERIC;
    va_list args;
    va_start(args, name);
    auto types = readTypes(args);
    va_end(args);
    return addCodeMethod("class_addmethod", c, m, gensym(name), std::move(types));
}

t_max_err class_addattr(t_class* c, t_object* attr)
{
    if (injectedFailure("class_addattr"))
        return MAX_ERR_GENERIC;
    return addAttribute(c, attr);
}

t_max_err class_register(t_symbol* name_space, t_class* c)
{
    if (injectedFailure("class_register"))
        return MAX_ERR_GENERIC;
    return registerClass(name_space, c);
}

t_symbol* class_nameget(t_class* c)
{
    return c ? c->name : nullptr;
}

t_class* class_findbyname(t_symbol* name_space, t_symbol* classname)
{
    return findClass(name_space, classname);
}

method zgetfn(t_object* op, t_symbol* msg)
{
    if (injectedFailure("zgetfn"))
        return nullptr;
    ObjectRecord* record = recordOf(op);
    if (!record)
        return nullptr;
    // The method is looked up through the object's class; a non-host object or a missing message
    // gives null.
    const MethodEntry* entry = record->cls->findMethod(msg);
    return entry ? entry->fn : nullptr;
}

void* jit_class_new(const char* name, method mnew, method mfree, long size, ...)
{
    if (!name || injectedFailure("jit_class_new"))
        return nullptr;
    va_list args;
    // Unlike class_new, every argument type here comes from the variadic list after size.
    va_start(args, size);
    auto types = readTypes(args);
    va_end(args);
    const WordCall call = constructorCall(types);
    return makeClass(gensym(name), {mnew, call}, mfree, size, std::move(types), true);
}

t_jit_err jit_class_addmethod(void* c, method m, const char* name, ...)
{
    if (injectedFailure("jit_class_addmethod"))
        return JIT_ERR_GENERIC;
    va_list args;
    va_start(args, name);
    auto types = readTypes(args);
    va_end(args);
    // Any non-zero result of the Max call, invalid pointer or duplicate alike, becomes
    // JIT_ERR_GENERIC.
    return addCodeMethod("jit_class_addmethod", static_cast<ClassRecord*>(c), m, gensym(name), std::move(types))
               ? JIT_ERR_GENERIC
               : JIT_ERR_NONE;
}

t_jit_err jit_class_addattr(void* c, t_jit_object* attr)
{
    if (injectedFailure("jit_class_addattr"))
        return JIT_ERR_GENERIC;
    return addAttribute(static_cast<ClassRecord*>(c), attr) ? JIT_ERR_GENERIC : JIT_ERR_NONE;
}

t_jit_err jit_class_addadornment(void* c, t_jit_object* o)
{
    auto* cls = static_cast<ClassRecord*>(c);
    // The adornment must be a host object; it is appended without checking for repeats.
    if (!cls || !recordOf(o) || injectedFailure("jit_class_addadornment"))
        return JIT_ERR_INVALID_OBJECT;
    std::unique_lock lock(cls->mutex);
    cls->adornments.push_back(o);
    return JIT_ERR_NONE;
}

t_jit_err jit_class_register(void* c)
{
    if (injectedFailure("jit_class_register"))
        return JIT_ERR_GENERIC;
    return registerClass(gensym("jitter"), static_cast<ClassRecord*>(c)) ? JIT_ERR_GENERIC : JIT_ERR_NONE;
}

void* jit_class_findbyname(t_symbol* classname)
{
    return findClass(gensym("jitter"), classname);
}

} // extern "C"
