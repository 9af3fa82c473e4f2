/*
 * Builds the ImgFrame a simulated camera sends. The image's bytes are copied into the frame, and
 * the tick is stamped into that copy when the device tags frames. Size, type, socket, sequence and
 * both time stamps are then set from FrameInfo and the device clock. The stream's corruption fault
 * is applied last, so it acts on the finished message.
 */
#include "ImageFrame.hpp"

#include "StreamFaults.hpp"
#include "scene/FrameTag.hpp"

namespace daisim {

std::shared_ptr<dai::ImgFrame> imageFrame(const cv::Mat& image, const FrameInfo& info, const NodeContext& context,
                                          const Tick& tick)
{
    auto frame = std::make_shared<dai::ImgFrame>();
    auto& bytes = frame->getData();
    // datastart..dataend is one run of pixels only when the rows lie back to back; a view into a
    // larger image would pull in the bytes between its rows, so such an image is cloned first.
    const cv::Mat continuous = image.isContinuous() ? image : image.clone();
    bytes.assign(continuous.datastart, continuous.dataend);
    // A bitstream holds no pixels to tag: its encoder tagged the picture.
    if (context.spec.frameTag && info.type != dai::ImgFrame::Type::BITSTREAM) {
        // The view shares the frame's own buffer, so the tag lands in the message and the caller's
        // image is left as it was.
        cv::Mat view(continuous.rows, continuous.cols, continuous.type(), bytes.data());
        const bool nv12 = info.type == dai::ImgFrame::Type::NV12;
        scene::writeFrameTag(view, static_cast<std::uint64_t>(tick.index),
                             nv12 ? scene::TagLayout::Nv12 : scene::TagLayout::Plain);
    }
    frame->setSize(static_cast<unsigned>(info.size.width), static_cast<unsigned>(info.size.height));
    frame->setType(info.type);
    frame->setInstanceNum(info.instance);
    frame->setSequenceNum(info.sequence);
    frame->setTimestampDevice(context.clock.device(info.deviceTime));
    frame->setTimestamp(context.clock.host(info.deviceTime));
    corrupt(*frame, frameFault(tick, info.stream));
    return frame;
}

} // namespace daisim
