// A picture for comparing JPEG decoders: colour that changes slowly everywhere, so that
// decoders that upsample chroma differently still agree to a level or two.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <vector>

namespace kx::test {

inline cv::Mat smoothPicture(cv::Size size)
{
    cv::Mat picture(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            picture.at<cv::Vec3b>(y, x) =
                cv::Vec3b(cv::saturate_cast<uchar>(x * 255 / size.width), cv::saturate_cast<uchar>(y * 255 / size.height),
                          cv::saturate_cast<uchar>(255 - (x + y) * 255 / (size.width + size.height)));
        }
    }
    return picture;
}

inline std::vector<uchar> encodeJpeg(const cv::Mat& picture, int quality = 95)
{
    std::vector<uchar> bytes;
    cv::imencode(".jpg", picture, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
    return bytes;
}

} // namespace kx::test
