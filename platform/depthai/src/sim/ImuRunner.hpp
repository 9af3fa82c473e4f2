// The inertial sensor: accelerometer samples at the requested rate, sent as IMUData of
// batch-threshold packets (at most the maximum batch) as each batch fills. A sample is
// 9.80665 * S * R^T * d m/s2, with d the down direction in the rig, R the IMU's rotation
// into the rig's camera from the calibration and S = diag(1, 1, -1); the IMU faults
// replace, stop, disturb or bias it, and a firmware update may silence it.
#pragma once

#include <optional>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "FrameSchedule.hpp"
#include "NodeContext.hpp"
#include "NodeRunner.hpp"
#include "depthai/pipeline/datatype/IMUData.hpp"
#include "depthai/pipeline/node/IMU.hpp"

namespace daisim {

class ImuRunner : public NodeRunner {
public:
    ImuRunner(const dai::node::IMU& node, const NodeContext& context);
    void tick(const Tick& tick, const Send& send) override;
    void skipPast(std::chrono::nanoseconds time) override
    {
        if (schedule_)
            schedule_->skipPast(time);
    }

private:
    dai::IMUPacket sample(std::int64_t number, const ImuFault& fault);

    const NodeContext& context_;
    std::optional<FrameSchedule> schedule_;
    std::optional<cv::Matx33d> imuToRig_;
    std::size_t threshold_;
    std::size_t maxBatch_;
    std::vector<dai::IMUPacket> waiting_;
    std::mt19937 random_;
    std::uint32_t seed_ = 0;
    std::int64_t sequence_ = 0;
};

} // namespace daisim
