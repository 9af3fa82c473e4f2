// Named objects in name spaces ("box", "jitter", ...) and the clients listening to them.
#pragma once

#include "platform/max/MaxApi.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace kxhost {

class Registry {
public:
    // obj under name; null when another object already holds the name.
    t_object* add(t_symbol* nameSpace, t_symbol* name, t_object* obj);
    // Drops obj's name (its listeners go with it); true when it had one.
    bool removeName(t_object* obj);
    // Drops obj everywhere: its name and its place in every listener list.
    void forget(t_object* obj);

    t_object* find(t_symbol* nameSpace, t_symbol* name) const;
    t_object* attach(t_symbol* nameSpace, t_symbol* name, t_object* client);
    bool detach(t_symbol* nameSpace, t_symbol* name, t_object* client);

    // obj's registered name (null when none) and a copy of its listeners.
    t_symbol* nameOf(t_object* obj) const;
    std::vector<t_object*> listenersOf(t_object* obj) const;

private:
    using Key = std::pair<t_symbol*, t_symbol*>;
    struct Entry {
        t_object* object = nullptr;
        std::vector<t_object*> listeners;
    };

    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
    std::map<t_object*, Key> names_;
};

Registry& registry();

// Calls the "notify" method of each listener of obj with (obj's name, msg, obj, data) and
// records the notification, listeners or not. Safe from any thread.
t_max_err notifyListeners(t_object* obj, t_symbol* msg, void* data);

} // namespace kxhost
