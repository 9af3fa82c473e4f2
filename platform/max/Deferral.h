// The host's low-priority queue on the main thread: attribute accessors that must run on the
// main thread and calls deferred with defer, defer_low and defer_medium are queued when made
// from another thread, and run by the host's deferred-work call.
#pragma once

#include "platform/max/MaxApi.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace kxhost {

class DeferQueue {
public:
    // With replace, a pending entry with the same object and key gives way to this one
    // (a newer set of the same attribute on the same object wins).
    void post(t_object* obj, t_symbol* key, std::function<void()> work, bool replace);
    // Ahead of everything pending, as defer places a call made off the main thread.
    void postFront(t_object* obj, std::function<void()> work);
    // Runs what is pending now, in order, skipping the entries whose object (when they name
    // one) was freed meanwhile; returns how many ran.
    std::size_t run();
    std::size_t pending() const;

private:
    struct Entry {
        t_object* obj;
        t_symbol* key;
        std::function<void()> work;
    };
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
};

DeferQueue& deferQueue();

} // namespace kxhost
