// Watches every call the soak makes into a box: one that has not returned within the limit
// is a hang. The watchdog then prints the call, its box and thread, how long it has run, the
// other calls still running and each box's recent context, and ends the process with status
// 3: a call that never returns cannot be stopped any other way. It reads no box while doing
// so, since the hung call may hold the box's locks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace kxsoak {

class Watchdog {
public:
    using Clock = std::chrono::steady_clock;
    // `context(box)` describes a box without calling into it. With `stacks`, a hang also
    // prints every thread's stack through gdb, when gdb is there.
    Watchdog(std::chrono::milliseconds limit, std::ostream& out, std::function<std::string(int box)> context,
             bool stacks = false);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Watches one call while it lives; `allowance` is added to the limit for a call that may
    // wait on purpose (see BoxDriver).
    class Call {
    public:
        Call(Watchdog& watchdog, int box, std::string what,
             std::chrono::milliseconds allowance = std::chrono::milliseconds(0));
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        Watchdog& watchdog_;
        std::uint64_t id_;
    };

    // The longest call of each kind (the first word of its description: bang, open, close,
    // set, ...) so far, and where it ran.
    struct Longest {
        std::chrono::milliseconds took{0};
        std::string where;
    };
    std::map<std::string, Longest> longest() const;

private:
    struct InFlight {
        int box;
        std::string what;
        std::string thread;
        Clock::time_point since;
        std::chrono::milliseconds limit;
    };
    std::uint64_t begin(int box, std::string what, std::chrono::milliseconds allowance);
    void end(std::uint64_t id);
    void watch();
    [[noreturn]] void hang(const InFlight& call, Clock::time_point now);

    const std::chrono::milliseconds limit_;
    std::ostream& out_;
    const std::function<std::string(int)> context_;
    const bool stacks_;
    mutable std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, InFlight> calls_;
    std::map<std::string, Longest> longest_;
    std::thread thread_;
};

} // namespace kxsoak
