// Host objects: the memory block that starts with t_object, and the host's record of it
// (class, extensions, built-in state). Records live in one table so that a pointer can be
// checked before it is used: a stale or foreign pointer fails loudly instead of crashing.
#pragma once

#include "platform/max/MaxApi.h"
#include "platform/max/Signatures.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kxhost {

constexpr std::uint64_t objectMagic = 0x6b78686f73746f62ULL; // "kxhostob"

// State that the host keeps for an object beside its memory block (a box's extension, the
// state of a built-in object). Owned by the object's record.
struct NativeState {
    virtual ~NativeState() = default;
};

struct MethodEntry {
    method fn = nullptr;
    // How object_method reaches it; null when only its class knows its signature (a
    // private method of an external) or a word cannot carry its argument (A_FLOAT).
    WordCall call = nullptr;
    std::vector<short> types;
    // What the method answers when a failure of it is injected: null for methods that
    // answer an object, an error code for those that answer one.
    void* failure = nullptr;
    // A standard matrix-operator method that the mop wrap adds and the host does not run.
    bool unsimulated = false;
};

} // namespace kxhost

// A class: its constructor and destructor, its methods and attributes, and for a box
// class the Jitter class it wraps.
struct kxhost_class {
    t_symbol* name = nullptr;
    method mnew = nullptr;
    // How object_new reaches mnew; null when its arguments are not words the host passes.
    kxhost::WordCall newCall = nullptr;
    method mfree = nullptr;
    long size = 0;
    std::vector<short> newTypes;
    bool jitter = false;
    t_symbol* nameSpace = nullptr; // set by registration

    // box classes
    long obexOffset = -1;
    kxhost_class* wrapped = nullptr; // the Jitter class behind a wrapped box class
    bool mopWrapped = false;
    long mopFlags = 0;
    bool wrapStandard = false;

    mutable std::shared_mutex mutex;
    std::unordered_map<t_symbol*, kxhost::MethodEntry> methods;
    std::vector<t_object*> attributes; // attribute objects in the order they were added
    std::unordered_map<t_symbol*, t_object*> attributeIndex;
    std::vector<t_object*> adornments; // Jitter classes: the mop template

    const kxhost::MethodEntry* findMethod(t_symbol* name) const;
    t_object* findAttribute(t_symbol* name) const;
    t_object* findAdornment(t_symbol* className) const;
};

struct kxhost_object_record {
    t_object* object = nullptr;
    kxhost_class* cls = nullptr;
    std::unique_ptr<std::byte, void (*)(std::byte*)> memory{nullptr, nullptr};
    std::unique_ptr<kxhost::NativeState> extension; // a box's obex
    std::unique_ptr<kxhost::NativeState> native;    // a built-in object's state
    std::atomic<bool> freeing{false};
};

namespace kxhost {

using ClassRecord = ::kxhost_class;
using ObjectRecord = ::kxhost_object_record;

// Zeroed memory of the class size (at least the header), 64-byte aligned, header filled in.
t_object* allocateObject(ClassRecord* cls);

// The record of a live host object, or null for anything else (null, freed, foreign).
ObjectRecord* recordOf(const void* x);

// Like recordOf, but posts a host error naming `call` when x is not a live host object.
ObjectRecord* requireRecord(const void* x, const char* call);

// The whole free: "free" to listeners, the class's free function, unregistration, detaching
// it from what it listens to, then the memory.
t_max_err freeObject(void* x);

t_symbol* classNameOf(const void* x);

template <class T>
T* nativeOf(const void* x)
{
    ObjectRecord* record = recordOf(x);
    return record ? dynamic_cast<T*>(record->native.get()) : nullptr;
}

// Posts an error of the host itself (no owner), as the real host reports misuse.
void hostError(const std::string& text);

} // namespace kxhost
