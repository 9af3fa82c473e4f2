// Whether bytes look like one JPEG image that a decoder can be set up from, without
// decoding it: a start of image, then marker segments up to a start-of-frame segment.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kx::media {

// What the start-of-frame segment says about the picture.
struct JpegFrameHeader {
    std::uint8_t marker = 0;    // 0xC0 baseline, 0xC1, 0xC2 progressive, ...
    std::uint8_t precision = 0; // bits per sample
    std::uint16_t height = 0;
    std::uint16_t width = 0;
    std::uint8_t components = 0;
};

// The first start-of-frame segment after the start of image, found by skipping every other
// segment by its length; nothing when the bytes do not begin with the start of image, when
// a marker is missing where one should start, or when a segment or the frame's component
// list runs past the end. Never reads past the data.
std::optional<JpegFrameHeader> findJpegFrameHeader(std::span<const std::uint8_t> bytes);

inline bool looksLikeJpeg(std::span<const std::uint8_t> bytes)
{
    return findJpegFrameHeader(bytes).has_value();
}

} // namespace kx::media
