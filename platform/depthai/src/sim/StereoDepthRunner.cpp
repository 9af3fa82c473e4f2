/*
 * Simulates a StereoDepth node. It pairs left and right camera frames by sequence number, and for
 * each complete pair renders depth and rectified-right images from the device's scene renderer,
 * not from the received pixels. The constructor throws for outputs and alignments it does not
 * simulate. views caches the camera models for one mono size, and settings combines the latest
 * stereo config, which control messages replace, with the device's projector each time. prepare
 * makes the renderer calls that produce will make, with the same views and settings, and discards
 * the images. produce stamps frames with the right frame's sequence number and device time,
 * subject to the drop and skew faults.
 */
#include "StereoDepthRunner.hpp"

#include <stdexcept>

#include "ImageFrame.hpp"
#include "StreamFaults.hpp"

namespace daisim {
namespace {

using Align = dai::RawStereoDepthConfig::AlgorithmControl::DepthAlign;

// Frames older than the newest pair are never matched; a few cover a late partner.
constexpr std::size_t maxWaiting = 4;

// std::map keeps sequences in order, so begin() is the oldest. With sequences 1 to 4 waiting,
// adding 5 erases 1. A repeated sequence replaces the waiting frame.
void keep(std::map<std::int64_t, std::shared_ptr<dai::ImgFrame>>& waiting, std::int64_t sequence,
          std::shared_ptr<dai::ImgFrame> frame)
{
    waiting[sequence] = std::move(frame);
    while (waiting.size() > maxWaiting)
        waiting.erase(waiting.begin());
}

} // namespace

StereoDepthRunner::StereoDepthRunner(const dai::node::StereoDepth& node, const NodeContext& context,
                                     std::optional<cv::Size> monoSize)
    : context_(context), properties_(node.properties), config_(node.initialConfig.get()),
      left_(context.calibration.getStereoLeftCameraId()), right_(context.calibration.getStereoRightCameraId()),
      depthLinked_(context.linked("depth")), rectifiedLinked_(context.linked("rectifiedRight")), monoSize_(monoSize)
{
    // Linking either of these outputs makes construction throw, before any frame flows.
    for (const char* output : {"disparity", "rectifiedLeft"})
        if (context.linked(output))
            throw std::logic_error(std::string("StereoDepth output '") + output + "' is not simulated");
    const bool alignedToCamera = properties_.depthAlignCamera != dai::CameraBoardSocket::AUTO;
    // Depth is simulated only when aligned to a sensor socket, or when the initial config aligns
    // it to the rectified right camera.
    if (depthLinked_ && !alignedToCamera && config_.algorithmControl.depthAlign != Align::RECTIFIED_RIGHT)
        throw std::logic_error("StereoDepth aligned to the rectified left camera or the centre is not simulated");
}

void StereoDepthRunner::prepare()
{
    // With no mono size, or with neither output linked, there is nothing to render ahead.
    if (!monoSize_ || !(depthLinked_ || rectifiedLinked_))
        return;
    const Views& v = views(*monoSize_);
    const scene::StereoSettings s = settings();
    if (depthLinked_)
        context_.device.renderer().depth(v.depth, v.pair, s);
    if (rectifiedLinked_)
        context_.device.renderer().infrared(v.rectifiedRight, s.light);
}

// Messages of any other type are ignored. A new config applies from the next complete pair.
void StereoDepthRunner::control(const std::string&, const dai::ADatatype& message)
{
    if (const auto* config = dynamic_cast<const dai::StereoDepthConfig*>(&message))
        config_ = config->get();
}

const StereoDepthRunner::Views& StereoDepthRunner::views(cv::Size mono)
{
    // The cache is rebuilt only when the mono size changes. The output size comes from the
    // properties when both width and height are set, otherwise from the mono size: mono 640x400
    // with no output size gives depth at 640x400.
    if (!views_ || views_->mono != mono) {
        const cv::Size out = properties_.outputWidth && properties_.outputHeight
                                 ? cv::Size(*properties_.outputWidth, *properties_.outputHeight)
                                 : mono;
        const auto& calibration = context_.calibration;
        const bool alignedToCamera = properties_.depthAlignCamera != dai::CameraBoardSocket::AUTO;
        views_ = Views{mono,
                       alignedToCamera ? sensorCamera(calibration, properties_.depthAlignCamera, out)
                                       : rectifiedCamera(calibration, right_, out),
                       rectifiedCamera(calibration, right_, mono), stereoPair(calibration, mono)};
    }
    return *views_;
}

// The projector is read from the device on each call, so intensity changes apply to the next pair.
scene::StereoSettings StereoDepthRunner::settings() const
{
    const Projector projector = context_.device.projector();
    scene::StereoSettings s;
    s.realism = static_cast<scene::Realism>(context_.spec.stereoRealism);
    s.range = {config_.postProcessing.thresholdFilter.minRange, config_.postProcessing.thresholdFilter.maxRange};
    s.leftRightCheck = config_.algorithmControl.enableLeftRightCheck;
    s.confidenceThreshold = config_.costMatching.confidenceThreshold;
    s.light = {projector.dotIntensity, projector.floodIntensity, 1.0};
    return s;
}

void StereoDepthRunner::receive(const std::string& input, const std::shared_ptr<dai::ADatatype>& message,
                                const Tick& tick, const Send& send)
{
    auto frame = std::dynamic_pointer_cast<dai::ImgFrame>(message);
    if (!frame)
        throw std::logic_error("StereoDepth takes camera frames on '" + input + "'");
    const std::int64_t sequence = frame->getSequenceNum();
    if (input == "left")
        keep(waitingLeft_, sequence, std::move(frame));
    else if (input == "right")
        keep(waitingRight_, sequence, std::move(frame));
    else
        return NodeRunner::receive(input, message, tick, send);
    // The lookups use the sequence just stored, so output happens only on the arrival that
    // completes a pair.
    auto left = waitingLeft_.find(sequence);
    auto right = waitingRight_.find(sequence);
    if (left == waitingLeft_.end() || right == waitingRight_.end())
        return;
    // The right frame is copied out before erasing, since the erase destroys the map's pointer to
    // it.
    const auto rightFrame = right->second;
    // Erasing up to and including the matched entries also drops older frames on each side that
    // never found a partner.
    waitingLeft_.erase(waitingLeft_.begin(), std::next(left));
    waitingRight_.erase(waitingRight_.begin(), std::next(right));
    produce(*rightFrame, tick, send);
}

void StereoDepthRunner::produce(const dai::ImgFrame& right, const Tick& tick, const Send& send)
{
    // The views are keyed by the right frame's size, so a change in mono resolution rebuilds them
    // here.
    const Views& v = views({static_cast<int>(right.getWidth()), static_cast<int>(right.getHeight())});
    const auto deviceTime = std::chrono::duration_cast<std::chrono::nanoseconds>(
        right.getTimestampDevice().time_since_epoch());
    auto& renderer = context_.device.renderer();
    const scene::StereoSettings s = settings();
    // Each output is dropped or shifted separately, using the frame and skew faults for its own
    // stream name. The instance number is the right camera's socket.
    if (depthLinked_ && !dropped(tick, "depth")) {
        FrameInfo info{"depth", dai::ImgFrame::Type::RAW16, v.depth.size, static_cast<unsigned>(right_),
                       right.getSequenceNum(), deviceTime + skew(tick, "depth")};
        send("depth", imageFrame(renderer.depth(v.depth, v.pair, s), info, context_, tick));
    }
    if (rectifiedLinked_ && !dropped(tick, "rectifiedRight")) {
        FrameInfo info{"rectifiedRight", dai::ImgFrame::Type::GRAY8, v.rectifiedRight.size,
                       static_cast<unsigned>(right_), right.getSequenceNum(),
                       deviceTime + skew(tick, "rectifiedRight")};
        send("rectifiedRight", imageFrame(renderer.infrared(v.rectifiedRight, s.light), info, context_, tick));
    }
}

} // namespace daisim
