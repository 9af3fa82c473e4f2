/*
 * Implements the host's dictionary: a host object whose native state holds an ordered JSON
 * document, a retain count and a mutex. Dictionaries are made empty or from JSON text. They are
 * registered by name in the registry's "dictionary" namespace, looked up with a retain and given
 * back with a release.
 */
#include "platform/max/Dictionary.h"

#include "platform/max/Classes.h"
#include "platform/max/Faults.h"
#include "platform/max/Registry.h"

#include <cstring>

namespace kxhost {
namespace {

// Null until registerDictionaryClass sets it; newDictionary allocates from whatever it holds.
ClassRecord*& dictionaryClass()
{
    static ClassRecord* cls = nullptr;
    return cls;
}

t_symbol* dictionaryNameSpace()
{
    return gensym("dictionary");
}

// A dictionary is a host object behind an opaque type of its own.
t_object* objectOf(t_dictionary* d)
{
    return reinterpret_cast<t_object*>(d);
}

t_dictionary* dictionaryOf(t_object* obj)
{
    return reinterpret_cast<t_dictionary*>(obj);
}

t_dictionary* newDictionary()
{
    t_object* obj = allocateObject(dictionaryClass());
    // The JSON state is attached only when allocation succeeded; a failed allocation gives a null
    // dictionary.
    if (obj)
        recordOf(obj)->native = std::make_unique<DictionaryState>();
    return dictionaryOf(obj);
}

} // namespace

DictionaryState* dictionaryState(const void* x)
{
    return nativeOf<DictionaryState>(x);
}

std::optional<std::string> dictionaryJson(t_symbol* name)
{
    DictionaryState* d = dictionaryState(registry().find(dictionaryNameSpace(), name));
    if (!d)
        return std::nullopt;
    // Dumping under the lock keeps the text consistent with other locked users of the document.
    std::scoped_lock lock(d->mutex);
    return d->json.dump();
}

void registerDictionaryClass()
{
    ClassRecord* cls = makeClass(gensym("dictionary"), {}, nullptr, sizeof(t_object), {}, false);
    registerClass(gensym("nobox"), cls);
    dictionaryClass() = cls;
}

} // namespace kxhost

using namespace kxhost;

extern "C" {

t_dictionary* dictionary_new(void)
{
    ensureBuiltins();
    if (injectedFailure("dictionary_new"))
        return nullptr;
    return newDictionary();
}

t_max_err dictobj_dictionaryfromstring(t_dictionary** d, const char* str, int str_is_already_json,
                                       char* errorstring)
{
    if (!d || !str)
        return MAX_ERR_INVALID_PTR;
    *d = nullptr;
    // *d is already null here, so every later failure leaves the caller with a null dictionary.
    if (injectedFailure("dictobj_dictionaryfromstring"))
        return MAX_ERR_GENERIC;
    if (!str_is_already_json) {
        hostError("dictobj_dictionaryfromstring: only JSON text is supported");
        return MAX_ERR_GENERIC;
    }
    nlohmann::ordered_json json;
    try {
        json = nlohmann::ordered_json::parse(str);
    } catch (const std::exception& e) {
        if (errorstring) {
            // Copies at most 255 characters and terminates at index 255, so errorstring must hold
            // at least 256 bytes.
            std::strncpy(errorstring, e.what(), 255);
            errorstring[255] = '\0';
        }
        return MAX_ERR_GENERIC;
    }
    // Valid JSON whose top level is not an object, such as "[1,2]", is rejected.
    if (!json.is_object()) {
        if (errorstring)
            std::strcpy(errorstring, "JSON text is not an object");
        return MAX_ERR_GENERIC;
    }
    ensureBuiltins();
    t_dictionary* dict = newDictionary();
    if (!dict)
        return MAX_ERR_OUT_OF_MEM;
    // Not locked, because the new dictionary has not been registered or returned yet.
    dictionaryState(dict)->json = std::move(json);
    *d = dict;
    return MAX_ERR_NONE;
}

t_dictionary* dictobj_register(t_dictionary* d, t_symbol** name)
{
    if (!dictionaryState(d) || !name || injectedFailure("dictobj_register"))
        return nullptr;
    // A null or empty name is replaced by a unique one, which is written back through name so the
    // caller learns it.
    if (!*name || !(*name)->s_name[0])
        *name = symbol_unique();
    return dictionaryOf(registry().add(dictionaryNameSpace(), *name, objectOf(d)));
}

t_max_err dictobj_unregister(t_dictionary* d)
{
    return registry().removeName(objectOf(d)) ? MAX_ERR_NONE : MAX_ERR_GENERIC;
}

t_dictionary* dictobj_findregistered_retain(t_symbol* name)
{
    t_object* found = registry().find(dictionaryNameSpace(), name);
    DictionaryState* state = dictionaryState(found);
    if (!state)
        return nullptr;
    std::scoped_lock lock(state->mutex);
    ++state->retained;
    return dictionaryOf(found);
}

t_max_err dictobj_release(t_dictionary* d)
{
    DictionaryState* state = dictionaryState(d);
    if (!state)
        return MAX_ERR_INVALID_PTR;
    std::scoped_lock lock(state->mutex);
    // A release without a matching retain is refused, and the count stays at zero.
    if (state->retained <= 0) {
        hostError("dictobj_release: the dictionary was not retained");
        return MAX_ERR_GENERIC;
    }
    --state->retained;
    return MAX_ERR_NONE;
}

t_symbol* dictobj_namefromptr(t_dictionary* d)
{
    t_symbol* name = registry().nameOf(objectOf(d));
    // An unregistered dictionary answers with the empty symbol rather than null.
    return name ? name : gensym("");
}

} // extern "C"
