// Blank colour pictures as a colour camera sends them, on which a program of steps can be
// tried before the camera's own pictures come.
#pragma once

#include "media/FourCC.h"
#include "media/UMatmeta.h"

#include <opencv2/core/types.hpp>

namespace kx::media {

// A mid-grey picture of `size` with frame type color in `format`: NV12 (the luma plane, then
// the interleaved chroma plane: 3/2 x height rows of one 8-bit channel) or JPEG (one JPEG
// stream, as one row of bytes). Any other format, or an empty size, throws
// std::invalid_argument.
cv::UMatmeta blankColorPicture(FourCC format, cv::Size size);

} // namespace kx::media
