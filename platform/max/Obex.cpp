/*
 * Keeps the per-box extension (Obex) that max_jit_object_alloc attaches to a box's record and
 * whose address it writes into the box memory at the class's obex offset. outlet_new creates
 * outlets that the Obex owns and also enters them in a process-wide live set, so that placeOf can
 * refuse a pointer to a released outlet. The class calls come first: max_jit_class_obex_setup sets
 * the offset that max_jit_object_alloc requires, and the wrap calls set the Jitter class that mop
 * setup reads. Releasing a box drops its outlets from the live set, clears its proxies and dump
 * outlet, and frees its adornments.
 */
#include "platform/max/Obex.h"

#include "platform/max/Classes.h"
#include "platform/max/Faults.h"
#include "platform/max/JitterApi.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace kxhost {
namespace {

// Outlets that are alive, so a stale outlet pointer is refused instead of followed.
struct LiveOutlets {
    std::mutex mutex;
    std::unordered_set<const Outlet*> outlets;
};

LiveOutlets& liveOutlets()
{
    static LiveOutlets instance;
    return instance;
}

// Callers hold the box's obex lock, so the lock order is obex, then live set; placeOf releases the
// live-set lock before it takes an obex lock.
void forgetOutlets(const std::vector<std::unique_ptr<Outlet>>& outlets)
{
    std::scoped_lock lock(liveOutlets().mutex);
    for (const auto& outlet : outlets)
        liveOutlets().outlets.erase(outlet.get());
}

// Releases outlets, proxies and adornments; the adornments are freed outside the lock.
void releaseExtension(Obex& obex)
{
    std::vector<t_object*> adornments;
    {
        std::scoped_lock lock(obex.mutex);
        forgetOutlets(obex.outlets);
        obex.outlets.clear();
        obex.dumpout = nullptr;
        obex.proxies.clear();
        adornments.swap(obex.adornments);
    }
    for (t_object* adornment : adornments)
        freeObject(adornment);
}

} // namespace

// Index 0 is the leftmost outlet, and because outlet_new inserts at the front, that is the newest.
int Obex::indexOf(const Outlet* outlet) const
{
    std::scoped_lock lock(mutex);
    for (size_t i = 0; i < outlets.size(); ++i)
        if (outlets[i].get() == outlet)
            return static_cast<int>(i);
    return -1;
}

std::size_t Obex::outletCount() const
{
    std::scoped_lock lock(mutex);
    return outlets.size();
}

t_object* Obex::adornment(t_symbol* className) const
{
    std::scoped_lock lock(mutex);
    for (t_object* adornment : adornments)
        if (classNameOf(adornment) == className)
            return adornment;
    return nullptr;
}

Obex::~Obex()
{
    releaseExtension(*this);
}

Obex* obexOf(const void* box)
{
    ObjectRecord* record = recordOf(box);
    // The dynamic_cast gives null for a record whose extension is not an Obex.
    return record ? dynamic_cast<Obex*>(record->extension.get()) : nullptr;
}

// Answers {null, -1} for a pointer that is not in the live set. The index is -1 when the owner has
// no obex or the outlet is not among its outlets.
OutletPlace placeOf(const void* outlet)
{
    {
        std::scoped_lock lock(liveOutlets().mutex);
        if (!liveOutlets().outlets.contains(static_cast<const Outlet*>(outlet)))
            return {};
    }
    const auto* live = static_cast<const Outlet*>(outlet);
    Obex* obex = obexOf(live->owner);
    return {live->owner, obex ? obex->indexOf(live) : -1};
}

} // namespace kxhost

using namespace kxhost;

extern "C" {

// The outlet enters the live set before it joins the box. After two calls, the second outlet is
// index 0 and the first is index 1.
void* outlet_new(void* x, const char* type)
{
    Obex* obex = obexOf(x);
    if (!obex) {
        hostError("outlet_new: the object has no box extension");
        return nullptr;
    }
    if (injectedFailure("outlet_new"))
        return nullptr;
    auto outlet = std::make_unique<Outlet>();
    outlet->owner = static_cast<t_object*>(x);
    outlet->type = type ? type : "";
    Outlet* raw = outlet.get();
    {
        std::scoped_lock lock(liveOutlets().mutex);
        liveOutlets().outlets.insert(raw);
    }
    std::scoped_lock lock(obex->mutex);
    obex->outlets.insert(obex->outlets.begin(), std::move(outlet)); // new outlets go left
    return raw;
}

// The calls without a result report their failures on the console; the class is then left
// without what they would have given it, so making a box of it fails later.
void max_jit_class_obex_setup(t_class* mclass, long oboffset)
{
    // The pointer must lie past the header and inside the class size: with a size of 64 and 8-byte
    // pointers, the largest accepted offset is 56.
    if (!mclass || oboffset < static_cast<long>(sizeof(t_object)) ||
        oboffset + static_cast<long>(sizeof(void*)) > mclass->size) {
        hostError("max_jit_class_obex_setup: no room for the obex pointer at that offset");
        return;
    }
    if (injectedFailure("max_jit_class_obex_setup")) {
        hostError("max_jit_class_obex_setup failed (injected)");
        return;
    }
    mclass->obexOffset = oboffset;
}

// Records the Jitter class that max_jit_mop_setup looks for, then adds stubs for the standard
// messages that the flags leave to the wrap.
t_jit_err max_jit_class_mop_wrap(t_class* mclass, t_class* jclass, long flags)
{
    if (!mclass || !jclass || injectedFailure("max_jit_class_mop_wrap"))
        return JIT_ERR_GENERIC;
    mclass->wrapped = jclass;
    mclass->mopWrapped = true;
    mclass->mopFlags = flags;
    addUnsimulatedMopMethods(mclass, flags);
    return JIT_ERR_NONE;
}

void max_jit_class_wrap_standard(t_class* mclass, t_class* jclass, long /*flags*/)
{
    if (!mclass || !jclass) {
        hostError("max_jit_class_wrap_standard: no class");
        return;
    }
    if (injectedFailure("max_jit_class_wrap_standard")) {
        hostError("max_jit_class_wrap_standard failed (injected)");
        return;
    }
    mclass->wrapped = jclass;
    mclass->wrapStandard = true;
}

void* max_jit_object_alloc(t_class* mclass, t_symbol* /*jitter_classname*/)
{
    // obexOffset starts at -1, so this refuses any class that max_jit_class_obex_setup did not
    // accept.
    if (!mclass || mclass->obexOffset < 0) {
        hostError("max_jit_object_alloc: the class has no obex set up");
        return nullptr;
    }
    if (injectedFailure("max_jit_object_alloc"))
        return nullptr;
    t_object* box = allocateObject(mclass);
    if (!box)
        return nullptr;
    auto obex = std::make_unique<Obex>();
    void* obexPointer = obex.get();
    // The box memory holds only a copy of the pointer; the record owns the Obex, and it is
    // destroyed with the record in freeObject.
    std::memcpy(reinterpret_cast<std::byte*>(box) + mclass->obexOffset, &obexPointer, sizeof obexPointer);
    recordOf(box)->extension = std::move(obex);
    return box;
}

void max_jit_object_free(void* x)
{
    // Empties the extension but leaves the Obex attached; the box memory is released only by
    // freeObject.
    if (Obex* obex = obexOf(x))
        releaseExtension(*obex);
}

void max_jit_obex_jitob_set(void* x, void* jitob)
{
    Obex* obex = obexOf(x);
    if (!obex) {
        hostError("max_jit_obex_jitob_set: the object has no box extension");
        return;
    }
    obex->jitob.store(static_cast<t_object*>(jitob));
}

void* max_jit_obex_jitob_get(void* x)
{
    Obex* obex = obexOf(x);
    return obex ? obex->jitob.load() : nullptr;
}

void* max_jit_obex_adornment_get(void* x, t_symbol* classname)
{
    Obex* obex = obexOf(x);
    return obex ? obex->adornment(classname) : nullptr;
}

void max_jit_obex_dumpout_set(void* x, void* outlet)
{
    Obex* obex = obexOf(x);
    // The membership check and the store take the lock separately, and the store is made only when
    // the outlet is one of this box's outlets.
    if (!obex || obex->indexOf(static_cast<Outlet*>(outlet)) < 0) {
        hostError("max_jit_obex_dumpout_set: not an outlet of this box");
        return;
    }
    std::scoped_lock lock(obex->mutex);
    obex->dumpout = static_cast<Outlet*>(outlet);
}

void* max_jit_obex_dumpout_get(void* x)
{
    Obex* obex = obexOf(x);
    if (!obex)
        return nullptr;
    std::scoped_lock lock(obex->mutex);
    return obex->dumpout;
}

long max_jit_obex_inletnumber_get(void* x)
{
    Obex* obex = obexOf(x);
    return obex ? obex->inlet.load() : 0;
}

t_max_err max_jit_obex_proxy_new(void* x, long c)
{
    Obex* obex = obexOf(x);
    // c must be at least 1; the number is only recorded in the proxies list.
    if (!obex || c < 1 || injectedFailure("max_jit_obex_proxy_new"))
        return MAX_ERR_GENERIC;
    std::scoped_lock lock(obex->mutex);
    obex->proxies.push_back(c);
    return MAX_ERR_NONE;
}

} // extern "C"
