/*
 * Computes, in doubles rounded only at the end, the centred fill-crop and letterbox rectangles,
 * both measured from a centre half a pixel past the middle.
 */
#include "media/ImageGeometry.h"

#include <algorithm>
#include <cmath>

namespace kx::media {

namespace {

// Rounds to nearest, halves to even (the default rounding mode).
int rounded(double value) { return static_cast<int>(std::rint(value)); }

} // namespace

cv::Rect fillCropRect(cv::Size source, SizeBase<int> target)
{
    const double cx = 0.5 * source.width + 0.5;
    const double cy = 0.5 * source.height + 0.5;
    const double hw = std::min(source.width - cx, cx);
    const double hh = std::min(source.height - cy, cy);
    const double aspect = static_cast<double>(target.width) / target.height;
    const double t = aspect * hh;
    // The full height fits when the target-aspect width is no wider than the source allows:
    // 640x480 to a square gives hw 319.5 and t 239.5, so the crop is 479x479 at (81, 1).
    if (hw >= t)
        return {rounded(cx - t), rounded(cy - hh), rounded(2 * t), rounded(2 * hh)};
    return {rounded(cx - hw), rounded(cy - hw / aspect), rounded(2 * hw), rounded(2 * hw / aspect)};
}

cv::Rect letterboxRect(cv::Size source, SizeBase<int> target)
{
    const double cx = 0.5 * source.width + 0.5;
    const double cy = 0.5 * source.height + 0.5;
    // The smaller scale fits both sides: 640x480 into 320x320 gives k = 320/641, which places
    // 320x240 at (0, 40).
    const double k = std::min(target.height / (2 * std::max(source.height - cy, cy)),
                              target.width / (2 * std::max(source.width - cx, cx)));
    return {rounded(target.width / 2.0 - cx * k), rounded(target.height / 2.0 - cy * k), rounded(source.width * k),
            rounded(source.height * k)};
}

} // namespace kx::media
