// The colour camera's pictures as JPEG images, as a JPEG encoder on the device would make
// them from its NV12 frames.
#pragma once

#include <cstdint>
#include <optional>

#include <opencv2/core.hpp>

namespace daisim {

class JpegVideo {
public:
    // The JPEG image (a 1 x N CV_8U row of bytes) of an NV12 picture, (rows * 3 / 2) x cols,
    // in the colours the NV12 picture shows. With a tag, the picture carries the tick
    // (scene::writeFrameTag) in grey in the first 16 pixels of row 0, read back from the
    // decoded luma; without, a picture already encoded (the renderer's cached one) is not
    // encoded again.
    cv::Mat encode(const cv::Mat& nv12, std::optional<std::uint64_t> tag);

private:
    cv::Mat picture_; // kept, so that its memory cannot pass for another picture's
    cv::Mat encoded_;
};

} // namespace daisim
