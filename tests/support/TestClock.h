// A steady clock that moves only when the test moves it, read from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>

namespace kx::test {

class TestClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    time_point now() const { return time_point(std::chrono::nanoseconds(ns_.load())); }
    void set(std::chrono::nanoseconds since) { ns_ = since.count(); }
    void advance(std::chrono::nanoseconds by) { ns_ += by.count(); }

    // The clock as a function, for what takes one; the clock must outlive it.
    std::function<time_point()> function() const
    {
        return [this] { return now(); };
    }

private:
    std::atomic<std::int64_t> ns_{0};
};

} // namespace kx::test
