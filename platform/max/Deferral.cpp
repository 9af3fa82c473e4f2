#include "platform/max/Deferral.h"

#include "platform/max/Objects.h"

#include <algorithm>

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

} // namespace kxhost
