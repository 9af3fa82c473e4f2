// An image message as a camera node sends it: the image's bytes copied into the frame,
// the tick tagged into row 0 when the device tags frames (not into a BITSTREAM's bytes), both time stamps, and the
// stream's corruption fault applied.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "NodeContext.hpp"
#include "NodeRunner.hpp"
#include "depthai/pipeline/datatype/ImgFrame.hpp"

namespace daisim {

struct FrameInfo {
    std::string stream;            // for the stream faults
    dai::ImgFrame::Type type = dai::ImgFrame::Type::RAW8;
    cv::Size size;                 // the picture's; an NV12 image has 1.5 times its rows, and a
                                   // BITSTREAM's image is the encoded bytes as one row
    unsigned instance = 0;         // the camera's socket
    std::int64_t sequence = 0;
    std::chrono::nanoseconds deviceTime{0};
};

std::shared_ptr<dai::ImgFrame> imageFrame(const cv::Mat& image, const FrameInfo& info, const NodeContext& context,
                                          const Tick& tick);

} // namespace daisim
