// The colour camera: at each frame time its picture at the video size, lit and scaled by
// the exposure and white balance, on "video" as NV12 or, when the device is set to, as a
// JPEG image in a BITSTREAM frame. Its frames are stamped a phase after the mono frames of
// the same tick.
#pragma once

#include <random>
#include <string>

#include "CameraSettings.hpp"
#include "FrameSchedule.hpp"
#include "JpegVideo.hpp"
#include "NodeContext.hpp"
#include "NodeRunner.hpp"
#include "depthai/pipeline/node/ColorCamera.hpp"
#include "scene/CameraModel.hpp"

namespace daisim {

// The video size the node's ISP scale and video size give.
cv::Size videoSize(const dai::ColorCameraProperties& properties);

class ColorCameraRunner : public NodeRunner {
public:
    ColorCameraRunner(const dai::node::ColorCamera& node, const NodeContext& context);
    void prepare() override;
    void tick(const Tick& tick, const Send& send) override;
    void skipPast(std::chrono::nanoseconds time) override { schedule_.skipPast(time); }
    void control(const std::string& input, const dai::ADatatype& message) override;
    std::chrono::nanoseconds framePeriod() const override { return schedule_.period(); }

private:
    std::chrono::nanoseconds phase();

    const NodeContext& context_;
    dai::CameraBoardSocket socket_;
    scene::CameraModel camera_;
    FrameSchedule schedule_;
    CameraSettings settings_;
    bool linked_;
    std::mt19937 random_;
    std::normal_distribution<double> jitter_;
    JpegVideo jpeg_;
};

} // namespace daisim
