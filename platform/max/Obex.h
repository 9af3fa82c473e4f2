// The host's per-box data (object extension): the box's Jitter object, its outlets (the
// newest on the left), the dump outlet, the current inlet, proxies and adornments.
#pragma once

#include "platform/max/Objects.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kxhost {

struct Outlet {
    t_object* owner = nullptr;
    std::string type;
};

struct Obex final : NativeState {
    std::atomic<t_object*> jitob{nullptr};
    std::atomic<long> inlet{0};

    mutable std::mutex mutex; // guards the members below
    std::vector<std::unique_ptr<Outlet>> outlets; // left to right
    Outlet* dumpout = nullptr;
    std::vector<long> proxies;
    std::vector<t_object*> adornments; // owned: freed with the box's extension

    int indexOf(const Outlet* outlet) const; // from the left; -1 when not one of this box's
    std::size_t outletCount() const;
    t_object* adornment(t_symbol* className) const;

    ~Obex() override;
};

// The extension of a box made by max_jit_object_alloc, or null.
Obex* obexOf(const void* box);

// The outlet's box and index from the left, when it is a live outlet.
struct OutletPlace {
    t_object* box = nullptr;
    int index = -1;
};
OutletPlace placeOf(const void* outlet);

} // namespace kxhost
