// What the device logs in the moments after its graph starts: the warnings, kept in order,
// and the first error, which fails the start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "depthai-shared/log/LogMessage.hpp"
#include "depthai/device/DeviceBase.hpp"

namespace kx::Sensor {

class StartupWatch {
public:
    // How long after the graph starts the device's log is watched.
    static constexpr std::chrono::milliseconds period{300};

    struct Result {
        std::string error; // the first error text; empty when there was none
        std::vector<std::string> warnings;
    };

    // The log callback: errors and worse keep the first text and wake wait(), warnings are
    // appended, lower levels are ignored, and so is everything once wait() has returned.
    // Throws nothing, as the device's log thread would end for good.
    void onLog(const dai::LogMessage& message) noexcept;
    // A callback for the device that calls onLog; the watch must outlive its registration.
    std::function<void(dai::LogMessage)> callback();

    // Blocks until an error has been kept or `deadline` has passed; from then on the watch
    // takes nothing more.
    void wait(std::chrono::steady_clock::time_point deadline);

    // What was seen; read it after the callback is removed.
    Result result() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable errorKept_;
    std::string error_;
    std::vector<std::string> warnings_;
    bool closed_ = false;
};

// A log callback registered on a device for the guard's lifetime: removed on every path, so
// the device's log thread never calls into a frame that is gone. Removal waits for a
// running call of the callback to finish.
class ScopedLogCallback {
public:
    ScopedLogCallback(dai::DeviceBase& device, std::function<void(dai::LogMessage)> callback);
    ~ScopedLogCallback();
    ScopedLogCallback(const ScopedLogCallback&) = delete;
    ScopedLogCallback& operator=(const ScopedLogCallback&) = delete;

    // Removes the callback now; later calls and the destructor do nothing.
    void reset();

private:
    dai::DeviceBase* device_;
    int id_;
};

} // namespace kx::Sensor
