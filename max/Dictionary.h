// A Max dictionary held by the system: either owned (made here, freed with the host's
// object_free) or retained (found by name, given back with dictobj_release).
#pragma once

#include "max/Atom.h"
#include "platform/max/MaxApi.h"

namespace kx::max {

class Dictionary {
public:
    Dictionary() noexcept = default;
    Dictionary(t_dictionary* dictionary, bool owned) noexcept : owned_(owned), dictionary_(dictionary) {}
    ~Dictionary() { release(); }
    Dictionary(Dictionary&& other) noexcept;
    Dictionary& operator=(Dictionary&& other) noexcept;
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    t_dictionary* get() const noexcept { return dictionary_; }
    bool owned() const noexcept { return owned_; }
    explicit operator bool() const noexcept { return dictionary_ != nullptr; }

    // The name the dictionary is registered under; the empty symbol when it has none.
    symbol name() const;

    // Gives the dictionary up; an empty holder does nothing.
    void release() noexcept;

private:
    bool owned_ = false;
    t_dictionary* dictionary_ = nullptr;
};

} // namespace kx::max
