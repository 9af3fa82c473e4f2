#include "Nv12.hpp"

#include <stdexcept>

#include <opencv2/imgproc.hpp>

namespace daisim::scene {

cv::Mat bgrToNv12(const cv::Mat& bgr)
{
    if (bgr.type() != CV_8UC3 || bgr.cols % 2 != 0 || bgr.rows % 2 != 0)
        throw std::invalid_argument("NV12 needs an 8-bit BGR image of even width and height");
    // OpenCV writes planar I420 (Y, then all U, then all V); NV12 interleaves U and V.
    cv::Mat i420;
    cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
    cv::Mat nv12(i420.size(), CV_8UC1);
    i420.rowRange(0, bgr.rows).copyTo(nv12.rowRange(0, bgr.rows));
    const int chroma = bgr.rows / 2 * bgr.cols / 2;
    const std::uint8_t* u = i420.ptr<std::uint8_t>(bgr.rows);
    const std::uint8_t* v = u + chroma;
    std::uint8_t* uv = nv12.ptr<std::uint8_t>(bgr.rows);
    for (int i = 0; i < chroma; ++i) {
        uv[2 * i] = u[i];
        uv[2 * i + 1] = v[i];
    }
    return nv12;
}

} // namespace daisim::scene
