// Conversions into UYVY (YUV 4:2:2, bytes U Y0 V Y1 per pixel pair, held as two 8-bit
// channels per pixel: chroma, then luma). Each checks its input and raises its own text.
#pragma once

#include "media/UMatmeta.h"

namespace kx::media {

// 8-bit BGRA (the fourth channel is ignored) and 8-bit RGB, by the studio-range BT.601
// formulas; the two pixels of a pair share their averaged chroma.
cv::UMatmeta bgraToUyvy(const cv::UMatmeta& frame);
cv::UMatmeta rgbToUyvy(const cv::UMatmeta& frame);
// 8-bit BGR straight to UYVY: the same result as swapping to RGB first, one pass fewer.
cv::UMatmeta bgrToUyvy(const cv::UMatmeta& frame);
// NV12 (one 8-bit channel, 3/2 x height rows) rearranged exactly: each chroma row serves
// two output rows.
cv::UMatmeta nv12ToUyvy(const cv::UMatmeta& frame);

} // namespace kx::media
