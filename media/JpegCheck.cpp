#include "media/JpegCheck.h"

#include <cstddef>

namespace kx::media {
namespace {

// Start-of-frame markers are 0xC0 to 0xCF less the three table markers that share the
// range: Huffman tables (0xC4), the reserved JPG extension (0xC8) and arithmetic-coding
// conditioning (0xCC).
bool isStartOfFrame(std::uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// From a marker to its segment's component count: marker (2), length (2), precision (1),
// height (2), width (2), component count (1).
constexpr std::size_t frameHeaderBytes = 10;
// Identifier, sampling factors and quantisation table of one component.
constexpr std::size_t componentBytes = 3;

} // namespace

std::optional<JpegFrameHeader> findJpegFrameHeader(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return std::nullopt;
    std::size_t p = 2;
    // Every read in one round stays within the ten bytes this test guarantees, and p never
    // passes the end: a segment that would take it there ends the walk.
    while (bytes.size() - p >= frameHeaderBytes) {
        const std::uint8_t marker = bytes[p + 1];
        if (bytes[p] != 0xFF || marker == 0x00 || marker == 0xFF)
            return std::nullopt;
        if (isStartOfFrame(marker)) {
            JpegFrameHeader header;
            header.marker = marker;
            header.precision = bytes[p + 4];
            header.height = static_cast<std::uint16_t>(bytes[p + 5] << 8 | bytes[p + 6]);
            header.width = static_cast<std::uint16_t>(bytes[p + 7] << 8 | bytes[p + 8]);
            header.components = bytes[p + 9];
            const std::size_t componentList = std::size_t{header.components} * componentBytes;
            if (bytes.size() - p - frameHeaderBytes < componentList)
                return std::nullopt;
            return header;
        }
        const std::size_t length = std::size_t{bytes[p + 2]} << 8 | bytes[p + 3];
        if (bytes.size() - p - 2 < length)
            return std::nullopt;
        p += length + 2;
    }
    return std::nullopt;
}

} // namespace kx::media
