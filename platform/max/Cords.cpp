/*
 * Keeps one process-wide table of outlet handlers, keyed by box and outlet and guarded by one
 * mutex, that stands in for patch cords. followCord copies the handler out under the lock and runs
 * it after releasing the lock, so the handler can connect or disconnect cords without deadlocking.
 */
#include "platform/max/Cords.h"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace kxhost {
namespace {

struct Cords {
    std::mutex mutex;
    // Keys sort by box first, so one box's cords sit together; shared_ptr lets a running handler
    // outlive its own entry.
    std::map<std::pair<const t_object*, int>, std::shared_ptr<const OutletHandler>> handlers;
};

Cords& cords()
{
    static Cords instance;
    return instance;
}

} // namespace

void connectOutlet(const t_object* box, int outlet, OutletHandler handler)
{
    Cords& c = cords();
    std::lock_guard lock(c.mutex);
    if (handler)
        c.handlers[{box, outlet}] = std::make_shared<const OutletHandler>(std::move(handler));
    else
        c.handlers.erase({box, outlet});
}

void disconnectOutlets(const t_object* box)
{
    Cords& c = cords();
    std::lock_guard lock(c.mutex);
    // Outlets count from 0, so -1 sorts before every key of the box and lower_bound lands on its
    // first cord.
    for (auto it = c.handlers.lower_bound({box, -1}); it != c.handlers.end() && it->first.first == box;)
        it = c.handlers.erase(it);
}

bool hasCord(const t_object* box, int outlet)
{
    Cords& c = cords();
    std::lock_guard lock(c.mutex);
    return c.handlers.contains({box, outlet});
}

void followCord(const Event& event)
{
    std::shared_ptr<const OutletHandler> handler;
    {
        Cords& c = cords();
        std::lock_guard lock(c.mutex);
        const auto found = c.handlers.find({event.owner, event.outlet});
        if (found == c.handlers.end())
            return;
        // Held past the lock: the handler may replace its own cord.
        handler = found->second;
    }
    (*handler)(event);
}

} // namespace kxhost
