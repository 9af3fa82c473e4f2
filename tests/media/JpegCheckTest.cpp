// The check the hardware decoder runs on its first frame: start of image, then marker
// segments up to a start-of-frame segment, never past the end of the data.
#include "media/JpegCheck.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace {

using kx::media::findJpegFrameHeader;
using kx::media::looksLikeJpeg;
using Bytes = std::vector<std::uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A start-of-frame segment of marker `sof` for a height x width picture of `components`.
Bytes frameSegment(std::uint8_t sof, int height, int width, std::uint8_t components = 3)
{
    // The length field counts itself and everything after the marker: 2 length bytes, 1 precision,
    // 4 for the size and 1 for the count make 8, plus 3 per component, so 3 components give 17.
    // Height and width are written high byte first, so 480 becomes 0x01, 0xE0.
    Bytes segment{0xFF, sof, 0x00, static_cast<std::uint8_t>(8 + 3 * components), 0x08,
                  static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                  static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), components};
    // Each component entry is its id c, sampling 0x11 and table 0.
    for (std::uint8_t c = 1; c <= components; ++c)
        segment.insert(segment.end(), {c, 0x11, 0x00});
    return segment;
}

const Bytes soi{0xFF, 0xD8};
const Bytes app0{0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
// The markers of these two segments sit among the start-of-frame markers used here (0xC0, 0xC1,
// 0xC2), yet the cases expect the check to step over them as ordinary segments.
const Bytes huffman{0xFF, 0xC4, 0x00, 0x04, 0xAA, 0xBB};
const Bytes arithmetic{0xFF, 0xCC, 0x00, 0x04, 0xAA, 0xBB};

struct CheckCase {
    const char* name;
    Bytes bytes;
    bool recognised;
};

TEST(JpegCheck, RecognisesAFrameAfterTheSegmentsBeforeIt)
{
    Bytes encoded;
    cv::imencode(".jpg", cv::Mat(3, 5, CV_8UC3, cv::Scalar(30, 100, 200)), encoded);
    const Bytes frame = frameSegment(0xC0, 480, 640);
    // whole is cut by one byte further down, so that the last component entry of the frame is
    // incomplete.
    const Bytes whole = concat({soi, frame});
    // In "a segment ending exactly at the end", the length 0x0A covers its own 2 bytes and the 8
    // that follow, which reaches the last byte, so no frame is ever found. The "only tables" cases
    // fail even though every segment in them is well formed.
    const CheckCase cases[] = {
        {"an encoded image", encoded, true},
        {"a frame right after the start of image", concat({soi, frame}), true},
        {"a frame after an application segment", concat({soi, app0, frame}), true},
        {"a progressive frame after tables", concat({soi, app0, huffman, frameSegment(0xC2, 2, 4464)}), true},
        {"arithmetic-coding conditioning is no frame", concat({soi, arithmetic, frame}), true},
        {"no data", {}, false},
        {"one byte", {0xFF}, false},
        {"no start of image", concat({{0xFF, 0xD9}, frame}), false},
        {"a start of image but nothing else", soi, false},
        {"a bad marker byte", concat({soi, {0x12}, frame}), false},
        {"a stuffed byte where a marker starts", concat({soi, {0xFF, 0x00}, frame}), false},
        {"a fill byte as marker", concat({soi, {0xFF, 0xFF}, frame}), false},
        {"a bad marker after an application segment", concat({soi, app0, {0xFE, 0xC0}, frame}), false},
        {"a segment length past the end", concat({soi, {0xFF, 0xE1, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0}}), false},
        {"a segment ending exactly at the end", concat({soi, {0xFF, 0xE1, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0}}),
         false},
        {"a frame's component list past the end", Bytes(whole.begin(), whole.end() - 1), false},
        {"only tables", concat({soi, huffman, huffman, huffman}), false},
        {"only arithmetic conditioning", concat({soi, arithmetic, arithmetic, arithmetic}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(looksLikeJpeg(c.bytes), c.recognised);
    }
}

TEST(JpegCheck, ReadsTheFrameHeader)
{
    const Bytes bytes = concat({soi, app0, frameSegment(0xC1, 1080, 1920, 1)});
    const auto header = findJpegFrameHeader(bytes);
    ASSERT_TRUE(header);
    // Each field is read back as frameSegment wrote it, with height and width read high byte
    // first.
    EXPECT_EQ(header->marker, 0xC1);
    EXPECT_EQ(header->precision, 8);
    EXPECT_EQ(header->height, 1080);
    EXPECT_EQ(header->width, 1920);
    EXPECT_EQ(header->components, 1);
}

// Every prefix of a good stream is checked without reading past its end (AddressSanitizer
// sees each as its own allocation).
TEST(JpegCheck, EveryPrefixStaysWithinItsBytes)
{
    const Bytes full = concat({soi, app0, huffman, frameSegment(0xC0, 8, 8)});
    // n runs from 0 through full.size(), so the empty prefix is included; only the full stream
    // passes, because the frame segment comes last and any cut either truncates it or leaves it
    // out.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        // Each prefix is copied into its own vector, so a read past n goes past the end of that
        // allocation.
        const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(looksLikeJpeg(prefix), n == full.size()) << n << " bytes";
    }
}

} // namespace
