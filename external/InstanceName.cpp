#include "external/InstanceName.h"

#include <mutex>
#include <unordered_set>

namespace kx {
namespace {

// The names held by the boxes of this process; boxes are made and named on the Max thread,
// but nothing stops a patch from doing it elsewhere.
struct HeldNames {
    std::mutex mutex;
    std::unordered_set<t_symbol*> names;
};

HeldNames& held()
{
    static HeldNames instance;
    return instance;
}

// Holds `name` in place of `previous` (null: none): false when it is held already.
bool exchange(t_symbol* previous, t_symbol* name)
{
    HeldNames& h = held();
    std::scoped_lock lock(h.mutex);
    if (!h.names.insert(name).second)
        return false;
    if (previous != nullptr)
        h.names.erase(previous);
    return true;
}

} // namespace

InstanceName::InstanceName()
{
    // A unique symbol is one no text has named yet, so no box holds it; asking again only
    // guards against a box that took the text in between.
    t_symbol* fresh = symbol_unique();
    while (!exchange(nullptr, fresh))
        fresh = symbol_unique();
    symbol_ = fresh;
}

InstanceName::~InstanceName()
{
    HeldNames& h = held();
    std::scoped_lock lock(h.mutex);
    h.names.erase(symbol_);
}

bool InstanceName::rename(t_symbol* name)
{
    if (name == symbol_)
        return true;
    if (!exchange(symbol_, name))
        return false;
    symbol_ = name;
    return true;
}

} // namespace kx
