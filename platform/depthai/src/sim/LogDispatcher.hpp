// The log thread of an open device: delivers device log messages, at or above the
// device's log level, to the log callbacks in emission order, with the callback lock held.
// A callback that throws ends the thread for good: no callback hears the device again
// (one that throws anything but a std::exception ends the process).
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
    // Both wait for a callback that is running; from a callback they would wait for ever,
    // so that call stops the process with the reason instead.
    int add(Callback callback);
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
        dai::LogLevel level = dai::LogLevel::WARN;
        std::atomic<bool> stopping{false};
        std::atomic<std::thread::id> thread;
        // Held by the thread for all callbacks of one message, and by add and remove.
        std::mutex callbacksMutex;
        std::map<int, Callback> callbacks;
        int nextId = 0;
    };
    // Calls every callback; false when one threw.
    static bool deliver(Shared& shared, const dai::LogMessage& message);
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace daisim
