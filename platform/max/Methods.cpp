// Calling methods and constructors by name, as object_method and object_new do.
#include "platform/max/Classes.h"
#include "platform/max/Faults.h"
#include "platform/max/JitterApi.h"

#include <algorithm>
#include <string>

using namespace kxhost;

extern "C" {

// Looks the method up before checking for an injected failure, so that an injected failure of a
// known method can answer the entry's own failure value. An unknown method then answers null and
// posts no error.
void* kxhost_object_method(void* x, t_symbol* s, long argc, const intptr_t* argv)
{
    ObjectRecord* record = requireRecord(x, "object_method");
    if (!record || !s)
        return nullptr;
    const MethodEntry* entry = record->cls->findMethod(s);
    if (injectedFailure(std::string("method:") + s->s_name))
        return entry ? entry->failure : nullptr;
    if (!entry) {
        hostError(std::string("object_method: ") + record->cls->name->s_name + " has no method \"" +
                  s->s_name + "\"");
        return nullptr;
    }
    if (!entry->call) {
        hostError(std::string("object_method: \"") + s->s_name + "\" of " + record->cls->name->s_name +
                  " has no signature the host can call it through with words");
        return nullptr;
    }
    // Exactly four words go out: x, s and the caller's first two words. A missing word becomes 0,
    // and any words past the second are dropped.
    if (!entry->types.empty() && entry->types.front() == A_GIMME) {
        // A variable-argument method called from code gets (s, argc, argv) as given.
        const intptr_t words[] = {reinterpret_cast<intptr_t>(x), reinterpret_cast<intptr_t>(s),
                                  argc > 0 ? argv[0] : 0, argc > 1 ? argv[1] : 0};
        return entry->call(entry->fn, 4, words);
    }
    // x always takes word 0, and at most maxWords - 1 caller words follow it. A negative argc
    // clamps to 0, so the method gets x alone; an argc above maxWords - 1 is cut, so the call gets
    // exactly maxWords words.
    intptr_t words[maxWords] = {reinterpret_cast<intptr_t>(x)};
    const long count = std::clamp(argc, 0L, static_cast<long>(maxWords) - 1);
    std::copy_n(argv, count, words + 1);
    return entry->call(entry->fn, count + 1, words);
}

// The "jitter" namespace changes only the name used for the failure check and in error text. The
// failure check runs before the class lookup, so an injected failure posts no error.
void* kxhost_object_new(t_symbol* name_space, t_symbol* classname, long argc, const intptr_t* argv)
{
    const bool jitter = name_space == gensym("jitter");
    if (injectedFailure(jitter ? "jit_object_new" : "object_new"))
        return nullptr;
    ClassRecord* cls = findClass(name_space, classname);
    if (!cls) {
        hostError(std::string(jitter ? "jit_object_new" : "object_new") + ": no class \"" +
                  (classname ? classname->s_name : "") + "\"");
        return nullptr;
    }
    if (!cls->mnew) {
        hostError(std::string(classname->s_name) + " is not made with object_new");
        return nullptr;
    }
    if (!cls->newCall) {
        hostError(std::string(classname->s_name) + ": its constructor takes arguments the host does not pass");
        return nullptr;
    }
    // A variable-argument constructor gets three words: the class name, then the first two caller
    // words, with 0 for any that are missing. Other constructors get argc and argv unchanged, with
    // no clamp such as object_method applies.
    if (!cls->newTypes.empty() && cls->newTypes.front() == A_GIMME) {
        const intptr_t words[] = {reinterpret_cast<intptr_t>(classname), argc > 0 ? argv[0] : 0,
                                  argc > 1 ? argv[1] : 0};
        return cls->newCall(cls->mnew, 3, words);
    }
    return cls->newCall(cls->mnew, argc, argv);
}

void* jit_object_alloc(void* c)
{
    if (injectedFailure("jit_object_alloc"))
        return nullptr;
    return allocateObject(static_cast<ClassRecord*>(c));
}

// Every error from freeObject becomes JIT_ERR_INVALID_OBJECT; a null x frees nothing and succeeds.
t_jit_err jit_object_free(void* x)
{
    return freeObject(x) == MAX_ERR_NONE ? JIT_ERR_NONE : JIT_ERR_INVALID_OBJECT;
}

} // extern "C"
