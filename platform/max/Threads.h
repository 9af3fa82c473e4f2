// Which thread is the host's main thread, and the names that recorded events carry.
#pragma once

#include <string>

namespace kxhost {

// The thread that first touches the host (normally the one that loads it) is main until
// another thread claims it, as a test fixture or the runner does on start-up.
void claimMainThread();
bool onMainThread();

// "main" on the main thread, the scoped name on a named thread, else "thread".
std::string threadName();

class ThreadNameScope {
public:
    explicit ThreadNameScope(std::string name);
    ~ThreadNameScope();
    ThreadNameScope(const ThreadNameScope&) = delete;
    ThreadNameScope& operator=(const ThreadNameScope&) = delete;

private:
    std::string previous_;
};

} // namespace kxhost
