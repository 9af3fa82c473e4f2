#include "JpegVideo.hpp"

#include <stdexcept>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "scene/FrameTag.hpp"

namespace daisim {
namespace {

// A quality at which the pictures keep their detail, as a camera set for it sends them.
constexpr int quality = 95;

cv::Mat encodeJpeg(const cv::Mat& bgr)
{
    std::vector<uchar> bytes;
    if (!cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, quality}))
        throw std::runtime_error("ColorCamera: the picture could not be encoded as JPEG");
    return cv::Mat(bytes, true).reshape(1, 1);
}

cv::Mat toBgr(const cv::Mat& nv12)
{
    cv::Mat bgr;
    cv::cvtColor(nv12, bgr, cv::COLOR_YUV2BGR_NV12);
    return bgr;
}

// The tag in grey, in the picture's colours: an NV12 luma tag would lose its darkest and
// brightest steps to the camera's video range on the way to colours.
void writeTag(cv::Mat& bgr, std::uint64_t tick)
{
    cv::Mat tag(1, scene::frameTagPixels, CV_8UC1, cv::Scalar(0));
    scene::writeFrameTag(tag, tick);
    cv::Mat grey;
    cv::cvtColor(tag, grey, cv::COLOR_GRAY2BGR);
    grey.copyTo(bgr(cv::Rect(0, 0, scene::frameTagPixels, 1)));
}

} // namespace

cv::Mat JpegVideo::encode(const cv::Mat& nv12, std::optional<std::uint64_t> tag)
{
    if (tag) {
        cv::Mat bgr = toBgr(nv12);
        writeTag(bgr, *tag);
        return encodeJpeg(bgr);
    }
    if (picture_.data != nv12.data || picture_.size() != nv12.size()) {
        encoded_ = encodeJpeg(toBgr(nv12));
        picture_ = nv12;
    }
    return encoded_;
}

} // namespace daisim
