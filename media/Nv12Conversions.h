// Conversions out of NV12 (an 8-bit luma plane over a plane of interleaved U V pairs at
// half height, held as one 8-bit channel of height x 3 / 2 rows) into 8-bit colour. The
// values are the image library's own: its conversion runs on stripes of rows across the
// cores, as many as keep them all busy, where the library itself splits a picture in
// fewer stripes than there are cores.
#pragma once

#include "media/UMatmeta.h"

namespace kx::media {

cv::UMatmeta nv12ToRgb(const cv::UMatmeta& frame);
cv::UMatmeta nv12ToBgr(const cv::UMatmeta& frame);
cv::UMatmeta nv12ToRgba(const cv::UMatmeta& frame);
cv::UMatmeta nv12ToBgra(const cv::UMatmeta& frame);
// Alpha, red, green, blue: each stripe is converted to RGBA and its pixels' bytes rotated
// where they stand while still in the cache, in one pass over the image instead of two.
cv::UMatmeta nv12ToArgb(const cv::UMatmeta& frame);

} // namespace kx::media
