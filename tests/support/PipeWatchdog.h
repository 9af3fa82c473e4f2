// A deadline for a call that must never read a named pipe.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace kx::test {

// Gives a call on this thread a deadline. Past it, the watchdog opens the named pipe for
// writing and closes it again, and again, so that a reader blocked on the pipe sees its end
// and returns: a call that should never have read the pipe fails the test instead of
// hanging it.
class PipeWatchdog {
public:
    PipeWatchdog(std::filesystem::path pipe, std::chrono::steady_clock::duration limit)
        : pipe_(std::move(pipe)), deadline_(std::chrono::steady_clock::now() + limit), thread_([this] { watch(); })
    {
    }
    ~PipeWatchdog() { finish(); }
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;

    // Ends the watch: true when the call ended before the deadline.
    bool finish()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return !expired_;
    }

private:
    void watch()
    {
        std::unique_lock lock(mutex_);
        if (changed_.wait_until(lock, deadline_, [this] { return done_; }))
            return;
        expired_ = true;
        while (!done_) {
            lock.unlock();
            if (const int writer = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
                ::close(writer);
            lock.lock();
            changed_.wait_for(lock, std::chrono::milliseconds(10), [this] { return done_; });
        }
    }

    std::filesystem::path pipe_;
    std::chrono::steady_clock::time_point deadline_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool expired_ = false;
    std::thread thread_;
};

} // namespace kx::test
