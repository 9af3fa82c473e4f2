#include "platform/max/Deferral.h"

#include "platform/max/Objects.h"
#include "platform/max/Signatures.h"
#include "platform/max/Threads.h"

#include <algorithm>
#include <vector>

namespace kxhost {

void DeferQueue::post(t_object* obj, t_symbol* key, std::function<void()> work, bool replace)
{
    std::scoped_lock lock(mutex_);
    if (replace) {
        auto same = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.obj == obj && e.key == key; });
        if (same != entries_.end()) {
            same->work = std::move(work);
            return;
        }
    }
    entries_.push_back({obj, key, std::move(work)});
}

void DeferQueue::postFront(t_object* obj, std::function<void()> work)
{
    std::scoped_lock lock(mutex_);
    entries_.push_front({obj, nullptr, std::move(work)});
}

std::size_t DeferQueue::run()
{
    std::deque<Entry> due;
    {
        std::scoped_lock lock(mutex_);
        due.swap(entries_);
    }
    std::size_t ran = 0;
    for (Entry& entry : due) {
        if (entry.obj && !recordOf(entry.obj))
            continue;
        entry.work();
        ++ran;
    }
    return ran;
}

std::size_t DeferQueue::pending() const
{
    std::scoped_lock lock(mutex_);
    return entries_.size();
}

DeferQueue& deferQueue()
{
    static DeferQueue instance;
    return instance;
}

namespace {

enum class Place { front, back };

// The call of fn on the main thread: at once when made there and `immediate` allows it,
// else queued with a copy of the atoms. The host never looks at `ob`: the call runs even when
// the object it names was freed meanwhile, so an object that can go first guards itself.
void deferCall(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv, Place place, bool immediate)
{
    if (fn == nullptr)
        return;
    const auto call = from_method<DeferredMethod>(fn);
    if (immediate && onMainThread()) {
        call(ob, sym, argc, argv);
        return;
    }
    std::vector<t_atom> atoms;
    if (argv != nullptr && argc > 0)
        atoms.assign(argv, argv + argc);
    auto work = [call, ob, sym, atoms = std::move(atoms)]() mutable {
        call(ob, sym, static_cast<short>(atoms.size()), atoms.empty() ? nullptr : atoms.data());
    };
    if (place == Place::front)
        deferQueue().postFront(nullptr, std::move(work));
    else
        deferQueue().post(nullptr, nullptr, std::move(work), false);
}

} // namespace

} // namespace kxhost

extern "C" {

short systhread_ismainthread(void)
{
    return kxhost::onMainThread() ? 1 : 0;
}

void* defer(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv)
{
    kxhost::deferCall(ob, fn, sym, argc, argv, kxhost::Place::front, true);
    return nullptr;
}

void* defer_low(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv)
{
    kxhost::deferCall(ob, fn, sym, argc, argv, kxhost::Place::back, false);
    return nullptr;
}

void* defer_medium(void* ob, method fn, t_symbol* sym, short argc, t_atom* argv)
{
    kxhost::deferCall(ob, fn, sym, argc, argv, kxhost::Place::back, true);
    return nullptr;
}

} // extern "C"
