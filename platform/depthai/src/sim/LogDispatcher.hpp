// The log thread of an open device: delivers device log messages, at or above the
// device's log level, to the log callbacks in emission order.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "depthai-shared/log/LogMessage.hpp"

namespace daisim {

class LogDispatcher {
public:
    using Callback = std::function<void(dai::LogMessage)>;

    LogDispatcher();
    ~LogDispatcher();
    LogDispatcher(const LogDispatcher&) = delete;
    LogDispatcher& operator=(const LogDispatcher&) = delete;

    void post(dai::LogMessage message, std::chrono::steady_clock::time_point at);
    int add(Callback callback);
    // Returns after a running call of the callback has finished, unless called from it.
    bool remove(int id);
    void setLevel(dai::LogLevel level);
    dai::LogLevel level() const;
    // Ends the thread; from the thread itself (a callback closing the device) it is let go.
    void stop();

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::multimap<std::chrono::steady_clock::time_point, dai::LogMessage> pending;
        std::map<int, std::shared_ptr<const Callback>> callbacks;
        int nextId = 0;
        dai::LogLevel level = dai::LogLevel::WARN;
        std::atomic<bool> stopping{false};
        // The callback running now, so that a removal can wait for it; -1 for none.
        int running = -1;
        std::thread::id thread;
    };
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace daisim
