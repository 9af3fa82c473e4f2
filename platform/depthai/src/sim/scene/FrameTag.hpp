// The frame tag: a tick number written into the first 16 pixels of row 0, so a test can
// prove that images of one set were made at the same tick. Each pixel carries four bits,
// most significant first, as the value 17 * nibble (0, 17, ..., 255): visible when a
// person looks, and read back even when a value is off by a few steps.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace daisim::scene {

inline constexpr int frameTagPixels = 16;

enum class TagLayout {
    Plain, // one channel of 8 or 16 bits
    Nv12,  // a Y plane then interleaved chroma; the chroma under the tag turns grey
};

// Writes into `image` (CV_8U or CV_16U, at least 16 pixels wide); throws
// std::invalid_argument for any other image.
void writeFrameTag(cv::Mat& image, std::uint64_t tick, TagLayout layout = TagLayout::Plain);

// The tick in row 0 of a tagged image (CV_8U, NV12's Y plane included, or CV_16U).
std::uint64_t readFrameTag(const cv::Mat& image);

} // namespace daisim::scene
