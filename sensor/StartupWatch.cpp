#include "sensor/StartupWatch.h"

#include "utility/ControlCharacters.h"

#include <utility>

namespace kx::Sensor {

void StartupWatch::onLog(const dai::LogMessage& message) noexcept
{
    // A log callback that throws ends the library's log thread for the device's life; a
    // text that cannot be kept (no memory) is let go instead.
    try {
        if (message.level >= dai::LogLevel::ERR) {
            {
                std::lock_guard lock(mutex_);
                if (closed_ || !error_.empty())
                    return;
                error_ = utility::escapeControlCharacters(message.payload);
            }
            errorKept_.notify_all();
        } else if (message.level == dai::LogLevel::WARN) {
            std::lock_guard lock(mutex_);
            if (!closed_)
                warnings_.push_back(utility::escapeControlCharacters(message.payload));
        }
    } catch (...) {
    }
}

std::function<void(dai::LogMessage)> StartupWatch::callback()
{
    return [this](dai::LogMessage message) { onLog(message); };
}

void StartupWatch::wait(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    errorKept_.wait_until(lock, deadline, [this] { return !error_.empty(); });
    closed_ = true;
}

StartupWatch::Result StartupWatch::result() const
{
    std::lock_guard lock(mutex_);
    return {error_, warnings_};
}

ScopedLogCallback::ScopedLogCallback(dai::DeviceBase& device, std::function<void(dai::LogMessage)> callback)
    : device_(&device), id_(device.addLogCallback(std::move(callback)))
{
}

ScopedLogCallback::~ScopedLogCallback()
{
    reset();
}

void ScopedLogCallback::reset()
{
    if (!device_)
        return;
    // The library removes a log callback in any state of the device, closed or gone too.
    device_->removeLogCallback(id_);
    device_ = nullptr;
}

} // namespace kx::Sensor
