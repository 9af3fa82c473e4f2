// The first failure of work that runs on many threads, and its one report. Any thread may
// fail the latch, any number of times: the first failure is the cause and is kept, later
// ones are dropped, and from the first on the latch reads dead. The cause is posted once, by
// whichever thread reports first; a thread that reports while that post is being made
// returns only once it is out, so that nothing it says afterwards comes before it. Closing
// marks the latch dead without a cause, which posts nothing.
#pragma once

#include "utility/Errors.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

namespace kx::Sensor {

class FailureLatch {
public:
    bool dead() const noexcept { return dead_.load(); }

    void fail(std::exception_ptr error) noexcept
    {
        std::lock_guard guard(mutex_);
        if (!error_)
            error_ = std::move(error);
        dead_.store(true);
    }

    void close() noexcept
    {
        std::lock_guard guard(mutex_);
        dead_.store(true);
    }

    // Gives the cause to `post` once, when it is a utility::runtime_error_location (the
    // form every failure of the pipeline takes); a post that throws is lost.
    template <class Post>
    void report(Post&& post) noexcept
    {
        std::exception_ptr error;
        {
            std::unique_lock guard(mutex_);
            if (!error_ || report_ == Report::posted)
                return;
            if (report_ == Report::posting) {
                reported_.wait(guard, [this] { return report_ == Report::posted; });
                return;
            }
            report_ = Report::posting;
            error = error_;
        }
        try {
            std::rethrow_exception(error);
        } catch (const utility::runtime_error_location& e) {
            try {
                post(e);
            } catch (...) {
                // A post that cannot be made is lost; the latch is dead all the same.
            }
        } catch (...) {
        }
        {
            std::lock_guard guard(mutex_);
            report_ = Report::posted;
        }
        reported_.notify_all();
    }

private:
    // How far the report of the cause has come.
    enum class Report { none, posting, posted };

    // Never held while posting.
    std::mutex mutex_;
    std::condition_variable reported_;
    std::atomic<bool> dead_{false};
    std::exception_ptr error_;
    Report report_ = Report::none;
};

} // namespace kx::Sensor
