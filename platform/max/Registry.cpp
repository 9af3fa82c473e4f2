/*
 * Keeps two maps under one mutex: entries_ from a (name space, name) pair to its object and
 * listener list, and names_ back from each object to its single pair. add, removeName and forget
 * change both together, while find, attach and detach reach entries only by pair. The reading
 * methods return pointers or copies, so callers use them after the lock is released.
 */
#include "platform/max/Registry.h"

#include <algorithm>

namespace kxhost {

t_object* Registry::add(t_symbol* nameSpace, t_symbol* name, t_object* obj)
{
    std::scoped_lock lock(mutex_);
    // Adding an object again under its own pair passes both checks and returns it; adding it under
    // a different pair is refused.
    if (auto old = names_.find(obj); old != names_.end() && old->second != Key{nameSpace, name})
        return nullptr; // one name per object
    // Only this line makes entries; when another object holds the pair, the existing entry is left
    // as it was.
    Entry& entry = entries_[{nameSpace, name}];
    if (entry.object && entry.object != obj)
        return nullptr;
    entry.object = obj;
    names_[obj] = {nameSpace, name};
    return obj;
}

bool Registry::removeName(t_object* obj)
{
    std::scoped_lock lock(mutex_);
    auto name = names_.find(obj);
    if (name == names_.end())
        return false;
    entries_.erase(name->second);
    names_.erase(name);
    return true;
}

void Registry::forget(t_object* obj)
{
    std::scoped_lock lock(mutex_);
    if (auto name = names_.find(obj); name != names_.end()) {
        entries_.erase(name->second);
        names_.erase(name);
    }
    // Scans every entry, so forgetting an object takes time in proportion to all registered names.
    for (auto& [key, entry] : entries_)
        std::erase(entry.listeners, obj);
}

t_object* Registry::find(t_symbol* nameSpace, t_symbol* name) const
{
    std::scoped_lock lock(mutex_);
    auto found = entries_.find({nameSpace, name});
    return found == entries_.end() ? nullptr : found->second.object;
}

t_object* Registry::attach(t_symbol* nameSpace, t_symbol* name, t_object* client)
{
    std::scoped_lock lock(mutex_);
    auto found = entries_.find({nameSpace, name});
    if (found == entries_.end() || !found->second.object || !client)
        return nullptr;
    auto& listeners = found->second.listeners;
    if (std::find(listeners.begin(), listeners.end(), client) == listeners.end())
        listeners.push_back(client);
    return found->second.object;
}

bool Registry::detach(t_symbol* nameSpace, t_symbol* name, t_object* client)
{
    std::scoped_lock lock(mutex_);
    auto found = entries_.find({nameSpace, name});
    if (found == entries_.end())
        return false;
    return std::erase(found->second.listeners, client) > 0;
}

t_symbol* Registry::nameOf(t_object* obj) const
{
    std::scoped_lock lock(mutex_);
    auto found = names_.find(obj);
    return found == names_.end() ? nullptr : found->second.second;
}

std::vector<t_object*> Registry::listenersOf(t_object* obj) const
{
    std::scoped_lock lock(mutex_);
    auto name = names_.find(obj);
    if (name == names_.end())
        return {};
    return entries_.at(name->second).listeners;
}

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace kxhost
