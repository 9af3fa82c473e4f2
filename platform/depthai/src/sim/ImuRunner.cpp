/*
 * Turns the rig's pose into accelerometer reports. The constructor checks that only the raw
 * accelerometer is requested and reads the IMU's rotation from the calibration. Each tick walks
 * the schedule up to the tick's device time, samples every due report into waiting_, and sends
 * IMUData whenever a full batch has gathered. The schedule and rotation are set only when "out" is
 * linked, a sensor is requested and the preset names an IMU; otherwise tick returns at once.
 */
#include "ImuRunner.hpp"

#include <algorithm>
#include <stdexcept>

#include "CalibratedCamera.hpp"
#include "StreamFaults.hpp"
#include "scene/RigPose.hpp"

namespace daisim {
namespace {

constexpr double standardGravity = 9.80665;

// Splits a duration into whole seconds and the nanoseconds left over, e.g. 2.5 s gives {2,
// 500000000}.
dai::Timestamp timestamp(std::chrono::nanoseconds time)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
    return {seconds.count(), (time - seconds).count()};
}

} // namespace

// max(1, ...) keeps a zero or negative property from making empty batches: a threshold of 0
// becomes 1, so each sample is sent on its own.
ImuRunner::ImuRunner(const dai::node::IMU& node, const NodeContext& context)
    : context_(context), threshold_(static_cast<std::size_t>(std::max(1, node.properties.batchReportThreshold))),
      maxBatch_(static_cast<std::size_t>(std::max(1, node.properties.maxBatchReports)))
{
    if (!context.linked("out"))
        return;
    // The sensor check runs only for a linked output, so an unlinked IMU with other sensors is
    // accepted.
    for (const auto& sensor : node.properties.imuSensors)
        if (sensor.sensorId != dai::IMUSensor::ACCELEROMETER_RAW)
            throw std::logic_error("IMU sensor " + std::to_string(static_cast<int>(sensor.sensorId)) +
                                   " is not simulated");
    if (node.properties.imuSensors.empty() || context.device.preset().imu.empty())
        return;
    // Only the first sensor's report rate paces the samples.
    schedule_.emplace(context.start, node.properties.imuSensors.front().reportRate);
    const auto rig = rigSocket(context.calibration, dai::CameraBoardSocket::CAM_A);
    // Only the upper-left 3x3 of the returned matrix, its rotation, is kept.
    const auto t = context.calibration.getImuToCameraExtrinsics(rig, false);
    cv::Matx33d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r(i, j) = t.at(i).at(j);
    imuToRig_ = r;
}

dai::IMUPacket ImuRunner::sample(std::int64_t number, const ImuFault& fault)
{
    // Reseeding only when the fault's seed changes lets one seed's noise sequence continue across
    // samples instead of repeating its first value.
    if (fault.seed != seed_) {
        seed_ = fault.seed;
        random_.seed(seed_);
    }
    cv::Vec3d a(0, 0, 0);
    if (!fault.zeros) {
        const cv::Vec3d down = scene::downInRig(context_.device.renderer().rigPose());
        // The transpose carries the rig's down direction into the IMU's axes.
        a = standardGravity * (imuToRig_->t() * down);
        a[2] = -a[2];
        std::normal_distribution<double> noise(0.0, fault.noise);
        for (int i = 0; i < 3; ++i)
            a[i] += fault.bias[i] + (fault.noise > 0 ? noise(random_) : 0.0);
    }
    dai::IMUPacket packet;
    auto& report = packet.acceleroMeter;
    report.x = static_cast<float>(a[0]);
    report.y = static_cast<float>(a[1]);
    report.z = static_cast<float>(a[2]);
    report.sequence = static_cast<std::int32_t>(number);
    report.accuracy = dai::IMUReport::Accuracy::HIGH;
    const auto time = schedule_->time(number);
    report.tsDevice = timestamp(time);
    report.timestamp = timestamp(std::chrono::duration_cast<std::chrono::nanoseconds>(
        context_.clock.host(time).time_since_epoch()));
    return packet;
}

void ImuRunner::tick(const Tick& tick, const Send& send)
{
    if (!schedule_ || !imuToRig_)
        return;
    const ImuFault fault = tick.faults ? tick.faults->imu : ImuFault{};
    // An IMU that its firmware update silenced measures nothing at all.
    const bool silent = tick.faults && tick.faults->imuSilentAfterUpdate && context_.device.imuFirmwareUpdated();
    // A dropped, stopped or silenced sample still takes its number from the schedule, so report
    // sequences show gaps.
    while (auto number = schedule_->next(tick.deviceTime)) {
        if (silent || (fault.stopAfter && *number >= *fault.stopAfter) || dropped(tick, "imu"))
            continue;
        waiting_.push_back(sample(*number, fault));
    }
    // The sensor reports as soon as a batch is full.
    const std::size_t count = std::min(threshold_, maxBatch_);
    while (waiting_.size() >= count) {
        auto data = std::make_shared<dai::IMUData>();
        data->packets.assign(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count));
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(count));
        // The message is stamped with its last packet's device time.
        const auto last = std::chrono::nanoseconds(
            std::chrono::duration_cast<std::chrono::nanoseconds>(data->packets.back().acceleroMeter.getTimestampDevice().time_since_epoch()));
        data->setTimestampDevice(context_.clock.device(last));
        data->setTimestamp(context_.clock.host(last));
        // Counts messages, apart from the per-packet sample numbers.
        data->setSequenceNum(sequence_++);
        send("out", std::move(data));
    }
}

} // namespace daisim
