// Software JPEG decoding for the transcode table.
#pragma once

#include "media/UMatmeta.h"

#include <opencv2/core/types.hpp>

#include <optional>
#include <span>

namespace kx::media {

// The frame size from the first start-of-frame segment, found by walking the marker
// segments after the start of image; nothing for data that is not such a stream. Never
// reads past the data.
std::optional<cv::Size> jpegFrameSize(std::span<const unsigned char> bytes);

// The frame's bytes, in element order, are one JPEG stream: MalformedFrame "Invalid JPEG
// image" when its header has no frame size, and "transcode error JPEG -> BGR" (or "-> Y8
// grayscale") when it does not decode. To 8-bit BGR and to 8-bit grey.
cv::UMatmeta decodeJpegColor(const cv::UMatmeta& frame);
cv::UMatmeta decodeJpegGrey(const cv::UMatmeta& frame);

} // namespace kx::media
