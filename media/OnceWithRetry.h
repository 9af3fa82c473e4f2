// One-time initialisation that a failure does not use up: the first call runs the work,
// concurrent callers wait for it, and when it throws the next call tries again.
#pragma once

#include <atomic>
#include <mutex>

namespace kx::media {

class OnceWithRetry {
public:
    template <class Work>
    void call(Work&& work)
    {
        if (done_.load(std::memory_order_acquire))
            return;
        std::lock_guard lock(mutex_);
        if (done_.load(std::memory_order_relaxed))
            return;
        work();
        done_.store(true, std::memory_order_release);
    }

private:
    std::mutex mutex_;
    std::atomic<bool> done_{false};
};

} // namespace kx::media
