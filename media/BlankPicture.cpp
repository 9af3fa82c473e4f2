/*
 * Builds mid-grey colour-frame pictures: NV12 filled uniformly, or JPEG encoded by OpenCV into one
 * row of bytes.
 */
#include "media/BlankPicture.h"

#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>

#include <stdexcept>
#include <vector>

namespace kx::media {

namespace {

constexpr int grey = 128;

cv::Mat jpegStream(cv::Size size)
{
    std::vector<unsigned char> bytes;
    // Encoded as a camera's encoder sends its pictures: colour, high quality.
    if (!cv::imencode(".jpg", cv::Mat(size, CV_8UC3, cv::Scalar::all(grey)), bytes, {cv::IMWRITE_JPEG_QUALITY, 95}))
        throw std::runtime_error("transcode error BGR -> JPEG");
    // The copied vector becomes an N by 1 column, and reshape turns it into one row, so 4000 bytes
    // give a 1x4000 Mat.
    return cv::Mat(bytes, true).reshape(1, 1);
}

} // namespace

cv::UMatmeta blankColorPicture(FourCC format, cv::Size size)
{
    if (size.width <= 0 || size.height <= 0)
        throw std::invalid_argument(fmt::format("a blank picture of {}x{}", size.width, size.height));
    cv::UMatmeta picture;
    if (format == fourcc::nv12)
        picture.image = cv::UMat(cv::Size(size.width, size.height * 3 / 2), CV_8UC1, cv::Scalar(grey));
    else if (format == fourcc::jpeg)
        jpegStream(size).copyTo(picture.image);
    else
        throw std::invalid_argument(fmt::format("a blank picture in {}", format));
    picture.format = format;
    picture.frameType = FrameType::color;
    return picture;
}

} // namespace kx::media
