/*
 * Hands out player numbers from an ordered free set behind a mutex; freeIds and restore let a
 * caller snapshot the set and roll it back.
 */
#include "tracking/PlayerIdPool.h"

#include <stdexcept>

namespace kx::Sensor {

PlayerIdPool::PlayerIdPool()
{
    for (int id = firstId; id <= lastId; ++id)
        put(id);
}

void PlayerIdPool::put(int id)
{
    // The range is checked before the lock. If insert returns false, the number was already free
    // and the set is unchanged.
    if (id < firstId || id > lastId)
        throw std::out_of_range("invalid player id");
    std::scoped_lock lock(mutex_);
    if (!free_.insert(id).second)
        throw std::runtime_error("denied put of duplicate player id");
}

int PlayerIdPool::take()
{
    std::scoped_lock lock(mutex_);
    if (free_.empty())
        throw std::runtime_error("no player id available for new assignment");
    // The set is ordered, so begin is the smallest: with 3 and 7 free, 3 is taken.
    const int id = *free_.begin();
    free_.erase(free_.begin());
    return id;
}

std::set<int> PlayerIdPool::freeIds() const
{
    std::scoped_lock lock(mutex_);
    return free_;
}

void PlayerIdPool::restore(std::set<int> ids)
{
    std::scoped_lock lock(mutex_);
    free_ = std::move(ids);
}

} // namespace kx::Sensor
