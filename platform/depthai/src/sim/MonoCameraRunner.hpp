// A mono camera: at each frame time its infrared picture (surface albedo, the projector's
// dots and flood light, scaled by the exposure) as RAW8 on "out".
#pragma once

#include <string>

#include "CameraSettings.hpp"
#include "FrameSchedule.hpp"
#include "NodeContext.hpp"
#include "NodeRunner.hpp"
#include "depthai/pipeline/node/MonoCamera.hpp"
#include "scene/CameraModel.hpp"

namespace daisim {

class MonoCameraRunner : public NodeRunner {
public:
    MonoCameraRunner(const dai::node::MonoCamera& node, const NodeContext& context);
    void prepare() override;
    void tick(const Tick& tick, const Send& send) override;
    void skipPast(std::chrono::nanoseconds time) override { schedule_.skipPast(time); }
    void control(const std::string& input, const dai::ADatatype& message) override;
    std::chrono::nanoseconds framePeriod() const override { return schedule_.period(); }

private:
    cv::Mat picture();

    const NodeContext& context_;
    std::string stream_;
    dai::CameraBoardSocket socket_;
    scene::CameraModel camera_;
    FrameSchedule schedule_;
    CameraSettings settings_;
    bool linked_;
};

} // namespace daisim
