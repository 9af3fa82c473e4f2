// The reader/writer lock shared by the object, the device, the OpenCL processor and the
// OpenCL device list; used through std::unique_lock and std::shared_lock.
#pragma once

#include <shared_mutex>

namespace kx::utility {

// Not recursive and not upgradable: a holder never asks again, in either mode, before it
// releases. There is deliberately no shared try-lock.
class SrwMutex {
public:
    SrwMutex() = default;
    SrwMutex(const SrwMutex&) = delete;
    SrwMutex& operator=(const SrwMutex&) = delete;

    void lock() { mutex_.lock(); }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }
    void lock_shared() { mutex_.lock_shared(); }
    void unlock_shared() { mutex_.unlock_shared(); }

private:
    std::shared_mutex mutex_;
};

} // namespace kx::utility
