// The player numbers 1 to 30 not given to anybody.
#pragma once

#include <mutex>
#include <set>

namespace kx::Sensor {

class PlayerIdPool {
public:
    static constexpr int firstId = 1;
    static constexpr int lastId = 30;

    // Every number free.
    PlayerIdPool();
    PlayerIdPool(const PlayerIdPool&) = delete;
    PlayerIdPool& operator=(const PlayerIdPool&) = delete;

    // Gives `id` back. Throws std::runtime_error "denied put of duplicate player id" for an
    // id that is already free, and std::out_of_range "invalid player id" for one outside
    // 1 to 30; the pool stays as it was.
    void put(int id);
    // The smallest free number, no longer free. Throws std::runtime_error "no player id
    // available for new assignment" when all are taken.
    int take();

    // The free numbers, ascending; and back to such a set, for undoing a frame's changes.
    std::set<int> freeIds() const;
    void restore(std::set<int> ids);

private:
    mutable std::mutex mutex_;
    std::set<int> free_;
};

} // namespace kx::Sensor
