// Device frames as frames of the image library: a view of the frame's own bytes (no copy)
// with the pixel format, stream, set key and time the frame carries.
#pragma once

#include "media/UMatmeta.h"

#include <depthai/pipeline/datatype/ImgFrame.hpp>

#include <opencv2/core.hpp>

#include <memory>

namespace kx::Sensor {

// A header over the frame's bytes shaped by its type; the frame must outlive it. Throws
// std::runtime_error when the frame has no size or its bytes do not fill that shape.
cv::Mat imgFrameToMat(const dai::ImgFrame& frame);

// The visitor that frames use to wrap a device frame: view, FourCC, frame type (the
// category), sequence (device time stamp in ns) and host time in µs. A null frame, or one
// without a size or bytes, gives an empty view, "NONE" and zeros. Bytes that do not fill
// the frame's shape throw media::MalformedFrame with imgFrameToMat's text.
media::FrameFields visitImgFrame(const std::shared_ptr<dai::ImgFrame>& frame);

// A device frame (not null) wrapped for the capture pipeline's stages, after the checks of
// what they read: media::MalformedFrame, naming the frame's stream, for a frame without a
// size or bytes or whose bytes do not fill its shape (imgFrameToMat's texts), a depth frame
// that is not RAW16 ("device image of type GRAY8 is not RAW16 depth") and a frame of another
// stream in no known pixel format ("device image of type BITSTREAM has no known pixel
// format"). The wrap itself goes through the frame visitors.
cv::UMatmeta checkedDeviceFrame(const std::shared_ptr<dai::ImgFrame>& frame);

} // namespace kx::Sensor
