// BGR to NV12, the colour camera's video layout: a full-size Y plane followed by one
// plane of interleaved U, V samples at half size in both directions.
#pragma once

#include <opencv2/core.hpp>

namespace daisim::scene {

// CV_8UC1 of (rows * 3 / 2) x cols; both sides of `bgr` must be even.
cv::Mat bgrToNv12(const cv::Mat& bgr);

} // namespace daisim::scene
