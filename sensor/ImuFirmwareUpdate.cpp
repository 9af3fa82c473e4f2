// Updating the inertial sensor's firmware: the update runs on the device while it is
// polled; then the device is opened again with a graph that streams the accelerometer, and
// the update counts only once live data arrives.
#include "sensor/DeviceSelection.h"
#include "sensor/FirmwareUpdate.h"
#include "sensor/HostStream.h"

#include <depthai/device/DataQueue.hpp>
#include <depthai/device/Device.hpp>
#include <depthai/pipeline/Pipeline.hpp>
#include <depthai/pipeline/datatype/IMUData.hpp>
#include <depthai/pipeline/node/IMU.hpp>
#include <depthai/pipeline/node/XLinkOut.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace kx::Sensor {
namespace {

using namespace std::chrono_literals;
const char* const checkStream = "imu";
// The update is polled each second, and so is the data check after it.
constexpr FirmwareTiming::Duration poll = 1s;

std::runtime_error failure(std::string_view message, const std::string& id, const std::string& kind)
{
    return std::runtime_error(fmt::format("{} {} {}", message, id, kind));
}

// Polls each second until the device says the update finished. An update whose percentage
// does not move for the stall limit would otherwise be polled for ever.
void awaitUpdate(dai::Device& device, const std::string& id, const std::string& kind, const ProgressReport& report,
                 const FirmwareTiming& timing)
{
    std::optional<unsigned> previous;
    FirmwareTiming::Clock::time_point moved = timing.now();
    for (;;) {
        timing.pause(poll);
        const auto [finished, percent] = device.getIMUFirmwareUpdateStatus();
        report(imuUpdatePercent(percent), {});
        if (finished) {
            if (percent != 100)
                throw failure("Firmware update failed", id, kind);
            return;
        }
        const auto now = timing.now();
        if (previous != percent) {
            previous = percent;
            moved = now;
        } else if (now - moved >= timing.stallLimit) {
            throw std::runtime_error(
                fmt::format("{} {} {}: {}", "Firmware update failed", id, kind, fmt::format("stalled at {}%", percent)));
        }
    }
}

// The accelerometer alone, as the check needs it: a few reports at a time, never waiting on
// the host.
dai::Pipeline checkPipeline()
{
    dai::Pipeline pipeline;
    auto imu = pipeline.create<dai::node::IMU>();
    imu->enableIMUSensor(dai::IMUSensor::ACCELEROMETER_RAW, 60);
    imu->setBatchReportThreshold(2);
    imu->setMaxBatchReports(15);
    auto out = pipeline.create<dai::node::XLinkOut>();
    out->setStreamName(checkStream);
    out->input.setQueueSize(1);
    out->input.setBlocking(false);
    imu->out.link(out->input);
    return pipeline;
}

// What the data callback and the waiting thread share.
struct LiveData {
    std::mutex mutex;
    // The sensor's own time of its first sample that measured anything (the library gives
    // device times in the steady clock's type).
    std::optional<std::chrono::steady_clock::time_point> first;
    bool received = false;

    bool isReceived()
    {
        std::lock_guard lock(mutex);
        return received;
    }
};

// The callback on the library's reader thread: the first sample that measures anything
// shows 95 percent; one taken more than `liveFor` after it proves the sensor live. Both
// times are the sensor's own, so a host that delivers late cannot make a short burst look
// like a live stream.
std::function<void(std::shared_ptr<dai::ADatatype>)> liveDataCallback(std::shared_ptr<LiveData> live,
                                                                       ProgressReport report,
                                                                       FirmwareTiming::Duration liveFor)
{
    return [live = std::move(live), report = std::move(report), liveFor](std::shared_ptr<dai::ADatatype> message) {
        const auto data = std::dynamic_pointer_cast<dai::IMUData>(message);
        if (!data || data->packets.empty())
            return;
        const auto& a = data->packets.back().acceleroMeter;
        if (!(std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z) > 0.0f))
            return;
        const std::chrono::steady_clock::time_point taken = a.getTimestampDevice();
        bool first = false;
        {
            std::lock_guard lock(live->mutex);
            if (!live->first) {
                live->first = taken;
                first = true;
            } else if (!live->received && taken - *live->first > liveFor) {
                live->received = true;
            }
        }
        if (first)
            report(95, {});
    };
}

// A queue callback for as long as this lives. Removal waits for a call under way (the
// library runs callbacks with their queue's lock held), so it may not happen on the
// queue's own thread.
class ScopedQueueCallback {
public:
    ScopedQueueCallback(std::shared_ptr<dai::DataOutputQueue> queue,
                        std::function<void(std::shared_ptr<dai::ADatatype>)> callback)
        : queue_(std::move(queue)), id_(queue_->addCallback(std::move(callback)))
    {
    }
    ~ScopedQueueCallback()
    {
        try {
            queue_->removeCallback(id_);
        } catch (...) {
            // A closed queue calls nothing any more.
        }
    }
    ScopedQueueCallback(const ScopedQueueCallback&) = delete;
    ScopedQueueCallback& operator=(const ScopedQueueCallback&) = delete;

private:
    std::shared_ptr<dai::DataOutputQueue> queue_;
    dai::DataOutputQueue::CallbackId id_;
};

void verifyLiveData(const dai::DeviceInfo& info, const dai::Pipeline& check, const std::string& id,
                    const std::string& kind, const ProgressReport& report, const FirmwareTiming& timing)
{
    // Declared before the device and the callback, so that on every way out the callback is
    // removed and the device closed (its reader thread joined) before this goes.
    const auto live = std::make_shared<LiveData>();
    dai::Device device(check.getOpenVINOVersion(), info);
    report(85, {});
    if (device.getIMUFirmwareVersion() != device.getEmbeddedIMUFirmwareVersion())
        throw failure("Firmware update completed yet could not verify", id, kind);
    report(90, {});
    device.startPipeline(check);
    ScopedQueueCallback callback(takeHostStream(device, checkStream),
                                 liveDataCallback(live, report, timing.liveFor));
    // Checked between the update's own pauses, so the limit counts in the time they take.
    for (FirmwareTiming::Duration waited{0}; !live->isReceived(); waited += poll) {
        if (waited >= timing.liveDataLimit)
            throw failure("Firmware update completed yet could not verify", id, kind);
        timing.pause(poll);
    }
    report(100, std::string(firmwareText::success));
}

} // namespace

void updateIMUFirmware(const std::string& id, const std::string& kind, const ProgressReport& report,
                       const FirmwareTiming& timing)
{
    report(5, std::string(firmwareText::preparing));
    const dai::DeviceInfo info = findDevice(id);
    report(15, {});
    const dai::Pipeline check = checkPipeline();
    {
        dai::Device device(info);
        // An update that is not forced does nothing on a sensor that has the library's
        // firmware already, and would then be polled to a failure.
        if (device.getIMUFirmwareVersion() == device.getEmbeddedIMUFirmwareVersion())
            throw failure("Firmware is current, no update needed", id, kind);
        report(25, std::string(firmwareText::updating));
        if (!device.startIMUFirmwareUpdate(false))
            throw failure("Firmware update not started", id, kind);
        awaitUpdate(device, id, kind, report, timing);
        report(71, std::string(firmwareText::verifying));
    }

    // The sensor restarts with its new firmware.
    report(72, {});
    for (std::uint64_t percent = 73; percent <= 75; ++percent) {
        timing.pause(1s);
        report(percent, {});
    }
    verifyLiveData(info, check, id, kind, report, timing);
}

} // namespace kx::Sensor
