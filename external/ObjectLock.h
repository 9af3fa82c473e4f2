// The object lock of a kx.oriel object: a reader/writer lock that also knows which thread
// holds it exclusively, because the host may call the object's handlers back on that thread
// (open sets @idsensor through the host) and the lock is not recursive.
#pragma once

#include "utility/SrwMutex.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace kx {

// Lockable and SharedLockable, for std::unique_lock and std::shared_lock.
class ObjectLock {
public:
    ObjectLock() = default;
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

    void lock()
    {
        mutex_.lock();
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    bool try_lock()
    {
        if (!mutex_.try_lock())
            return false;
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    void unlock()
    {
        owner_.store(std::thread::id{}, std::memory_order_relaxed);
        mutex_.unlock();
    }
    void lock_shared() { mutex_.lock_shared(); }
    void unlock_shared() { mutex_.unlock_shared(); }

    // Only the owner stores its own id, so a thread reads its id here exactly while it holds
    // the lock exclusively, whatever it sees of other threads.
    bool heldExclusivelyHere() const noexcept
    {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    utility::SrwMutex mutex_;
    std::atomic<std::thread::id> owner_{};
};

// The lock held shared until the guard goes; on the thread that holds it exclusively the
// guard holds nothing, since that thread already keeps every other one out.
inline std::shared_lock<ObjectLock> sharedUnlessHeld(ObjectLock& lock)
{
    if (lock.heldExclusivelyHere())
        return std::shared_lock<ObjectLock>(lock, std::defer_lock);
    return std::shared_lock<ObjectLock>(lock);
}

} // namespace kx
