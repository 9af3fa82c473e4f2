/*
 * Writes a tick into the first row of a one-channel 8- or 16-bit image and reads it back. The tick
 * is stored one hex nibble per pixel, most significant first, and nibble n becomes grey level 17n,
 * so 0..15 span 0..255. For NV12 layout, the chroma under the tag is set neutral.
 */
#include "FrameTag.hpp"

#include <algorithm>
#include <stdexcept>

namespace daisim::scene {
namespace {

constexpr int levelStep = 17;

void checkImage(const cv::Mat& image)
{
    if ((image.type() != CV_8UC1 && image.type() != CV_16UC1) || image.cols < frameTagPixels || image.rows < 1)
        throw std::invalid_argument("A frame tag needs a one-channel 8 or 16 bit image at least 16 pixels wide");
}

template <typename Pixel>
void writeNibbles(Pixel* row, std::uint64_t tick)
{
    for (int i = 0; i < frameTagPixels; ++i) {
        // Pixel i holds bits 4(frameTagPixels - 1 - i) and up, so pixel 0 holds the highest
        // nibble.
        const auto nibble = static_cast<int>((tick >> (4 * (frameTagPixels - 1 - i))) & 0xF);
        row[i] = static_cast<Pixel>(nibble * levelStep);
    }
}

template <typename Pixel>
std::uint64_t readNibbles(const Pixel* row)
{
    std::uint64_t tick = 0;
    for (int i = 0; i < frameTagPixels; ++i) {
        // Rounds to the nearest level, so a pixel off by up to 8 still reads back as the same
        // nibble: 40 gives (40 + 8) / 17 = 2. The & 0xF keeps a 16-bit pixel above the top level
        // from spilling into the next nibble.
        const auto nibble = static_cast<std::uint64_t>((row[i] + levelStep / 2) / levelStep) & 0xF;
        tick = (tick << 4) | nibble;
    }
    return tick;
}

} // namespace

void writeFrameTag(cv::Mat& image, std::uint64_t tick, TagLayout layout)
{
    checkImage(image);
    if (image.depth() == CV_16U) {
        writeNibbles(image.ptr<std::uint16_t>(0), tick);
        return;
    }
    writeNibbles(image.ptr<std::uint8_t>(0), tick);
    if (layout == TagLayout::Nv12) {
        // Neutral chroma, so the tag shows as grey levels rather than a colour smear.
        const int lumaRows = image.rows * 2 / 3;
        std::uint8_t* uv = image.ptr<std::uint8_t>(lumaRows);
        std::fill(uv, uv + frameTagPixels, std::uint8_t{128});
    }
}

std::uint64_t readFrameTag(const cv::Mat& image)
{
    checkImage(image);
    return image.depth() == CV_16U ? readNibbles(image.ptr<std::uint16_t>(0))
                                   : readNibbles(image.ptr<std::uint8_t>(0));
}

} // namespace daisim::scene
