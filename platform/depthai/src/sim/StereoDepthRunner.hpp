// The stereo depth engine: once it holds the left and right frame of one capture, it
// sends depth (RAW16, millimetres of Z in the depth camera's frame) on "depth" and the
// rectified right picture (GRAY8) on "rectifiedRight", both stamped with the right
// frame's time. Depth is the scene's, measured at the device's stereo realism under the
// current configuration (threshold filter, left-right check, confidence) and projector.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "CalibratedCamera.hpp"
#include "NodeContext.hpp"
#include "NodeRunner.hpp"
#include "depthai/pipeline/datatype/ImgFrame.hpp"
#include "depthai/pipeline/node/StereoDepth.hpp"
#include "scene/StereoDepth.hpp"

namespace daisim {

class StereoDepthRunner : public NodeRunner {
public:
    // `monoSize`: the size of the right camera feeding it, when known before the first frame.
    StereoDepthRunner(const dai::node::StereoDepth& node, const NodeContext& context,
                      std::optional<cv::Size> monoSize);
    void prepare() override;
    void tick(const Tick&, const Send&) override {}
    void receive(const std::string& input, const std::shared_ptr<dai::ADatatype>& message, const Tick& tick,
                 const Send& send) override;
    void control(const std::string& input, const dai::ADatatype& message) override;

private:
    struct Views {
        cv::Size mono;
        scene::CameraModel depth;
        scene::CameraModel rectifiedRight;
        scene::StereoPair pair;
    };
    const Views& views(cv::Size mono);
    void produce(const dai::ImgFrame& right, const Tick& tick, const Send& send);
    scene::StereoSettings settings() const;

    const NodeContext& context_;
    dai::StereoDepthProperties properties_;
    dai::RawStereoDepthConfig config_;
    dai::CameraBoardSocket left_;
    dai::CameraBoardSocket right_;
    bool depthLinked_;
    bool rectifiedLinked_;
    std::optional<Views> views_;
    std::optional<cv::Size> monoSize_;
    // Frames waiting for their partner, by sequence number.
    std::map<std::int64_t, std::shared_ptr<dai::ImgFrame>> waitingLeft_;
    std::map<std::int64_t, std::shared_ptr<dai::ImgFrame>> waitingRight_;
};

} // namespace daisim
