/*
 * Covers JPEG input in the transcoder. jpegFrameSize walks the markers to find the picture size.
 * The software Transcoder decodes JPEG with the image library and reports a bad stream as a
 * MalformedFrame. A Transcoder built with a decoder also gets accelerated rows, which call the
 * decoder for BGRA or YUY2 and then convert. Frames come from makeFrame with stream type color,
 * sequence 4 and time 5, so the tests can check that these carry through a conversion. The fixture
 * shares one FakeDecoder, and its call counters show which decoder method each row used.
 */
#include "media/JpegDecoding.h"
#include "media/MalformedFrame.h"
#include "media/Transcode.h"
#include "media/TranscodeTable.h"
#include "media/Transcoder.h"

#include "support/ErrorText.h"
#include "FakeDecoder.h"
#include "FakeSource.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using kx::media::FrameType;
using kx::media::jpegFrameSize;
using kx::test::expectError;
using kx::test::makeFrame;
using kx::test::pixelsOf;
namespace fourcc = kx::media::fourcc;
using Bytes = std::vector<unsigned char>;

// What a JPEG picture converts to, without the rows that only a decoder adds.
const std::string jpegToYuy2 = "invalid transcode jpeg -> yuy2; jpeg converts to argb, bgr, bgra, grey, rgb, rgba, uyvy";

// A solid picture with BGR (30, 100, 200), encoded by the image library, stands in for real
// encoder output.
Bytes encode(cv::Size size)
{
    Bytes stream;
    cv::imencode(".jpg", cv::Mat(size, CV_8UC3, cv::Scalar(30, 100, 200)), stream);
    return stream;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A start-of-frame segment of marker `sof` for a height x width picture, one component.
Bytes frameSegment(unsigned char sof, int height, int width)
{
    // Length 0x0B is 8 + 3 for the single component, and the size is written high byte first.
    return {0xFF, sof, 0x00, 0x0B, 0x08, uchar(height >> 8), uchar(height), uchar(width >> 8), uchar(width),
            0x01, 0x01, 0x11, 0x00};
}

const Bytes soi{0xFF, 0xD8};

TEST(JpegHeader, FrameSizeFromTheMarkerWalk)
{
    const Bytes huffman{0xFF, 0xC4, 0x00, 0x04, 0xAA, 0xBB};
    const Bytes arithmetic{0xFF, 0xCC, 0x00, 0x04, 0xAA, 0xBB};
    const Bytes jfif = Bytes{0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<cv::Size> size;
    };
    // Sizes are cv::Size(width, height), so a header with height 480 and width 640 expects (640,
    // 480). In the cut-short case the length claims 11 bytes but only 7 follow the marker.
    const Case cases[] = {
        {"an encoded image", encode({5, 3}), cv::Size(5, 3)},
        {"baseline after an application segment", concat({soi, jfif, frameSegment(0xC0, 480, 640)}),
         cv::Size(640, 480)},
        {"progressive", concat({soi, frameSegment(0xC2, 2, 4464)}), cv::Size(4464, 2)},
        {"Huffman and arithmetic tables are no frames",
         concat({soi, huffman, arithmetic, frameSegment(0xC1, 9, 8)}), cv::Size(8, 9)},
        {"no data", {}, std::nullopt},
        {"one byte", {0xFF}, std::nullopt},
        {"no start of image", concat({{0xFF, 0xD9}, frameSegment(0xC0, 4, 4)}), std::nullopt},
        {"a frame segment cut short", concat({soi, Bytes{0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x04, 0x00, 0x04}}),
         std::nullopt},
        {"a stuffed byte where a marker starts", concat({soi, Bytes{0xFF, 0x00}, frameSegment(0xC0, 4, 4)}),
         std::nullopt},
        {"a fill byte as marker", concat({soi, Bytes{0xFF, 0xFF}, frameSegment(0xC0, 4, 4)}), std::nullopt},
        {"no marker", concat({soi, Bytes{0x12}, frameSegment(0xC0, 4, 4)}), std::nullopt},
        {"a segment longer than the data",
         concat({soi, Bytes{0xFF, 0xE1, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0}}), std::nullopt},
        {"only tables", concat({soi, huffman, huffman, huffman}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jpegFrameSize(c.bytes), c.size);
    }
}

cv::UMatmeta jpegFrame(const Bytes& bytes)
{
    // The later checks expect sequence 4 and time 5 back from every conversion.
    return makeFrame(cv::Mat(bytes, true).reshape(1, 1), fourcc::jpeg, FrameType::color, 4, 5);
}

TEST(JpegDecoding, StreamsThatCannotBeDecodedAreReported)
{
    const kx::media::Transcoder software;
    const Bytes notJpeg{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g', ' ', 's', 't', 'r', 'e', 'a', 'm'};
    // The frame's fault, not the transcoder's: its own type, naming the frame's stream.
    for (auto target : {fourcc::bgr, fourcc::grey, fourcc::rgb})
        expectError<kx::media::MalformedFrame>([&] { jpegFrame(notJpeg).convert(software, target); },
                                               "Invalid JPEG image");
    // If convert did not throw, nothing is checked here; expectError above has already required
    // the throw.
    try {
        jpegFrame(notJpeg).convert(software, fourcc::bgr);
    } catch (const kx::media::MalformedFrame& e) {
        EXPECT_EQ(e.stream(), FrameType::color);
    }

    // The header names a size but the stream ends right after it.
    const Bytes full = encode({16, 8});
    const Bytes frame = frameSegment(0xC0, 8, 16);
    // Finds the marker bytes of the encoded stream's frame segment. With 3 components that segment
    // is 2 marker bytes plus a 17-byte length field, so sof + 19 ends the data right after the
    // frame header.
    auto sof = std::search(full.begin(), full.end(), frame.begin(), frame.begin() + 2);
    ASSERT_NE(sof, full.end());
    const Bytes cut(full.begin(), sof + 19);
    // The size is still readable, so the failure that follows comes from decoding and has its own
    // message, not "Invalid JPEG image".
    ASSERT_EQ(jpegFrameSize(cut), cv::Size(16, 8));
    expectError<kx::media::MalformedFrame>([&] { jpegFrame(cut).convert(software, fourcc::bgr); },
                                           "transcode error JPEG -> BGR");
    expectError<kx::media::MalformedFrame>([&] { jpegFrame(cut).convert(software, fourcc::grey); },
                                           "transcode error JPEG -> Y8 grayscale");
}

TEST(JpegDecoding, AnOrientationTagDoesNotTurnTheImage)
{
    // An Exif block (little-endian TIFF) with one entry: orientation 6, a quarter turn.
    const Bytes exif{0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0, 8, 0, 0, 0,
                     1,    0,    0x12, 0x01, 3,   0,   1,   0,   0, 0, 6,   0,   0,    0, 0, 0, 0, 0};
    const Bytes plain = encode({6, 2});
    // The Exif segment goes right after the start of image, followed by the plain stream without
    // its own first two bytes.
    const Bytes tagged = concat({soi, exif, Bytes(plain.begin() + 2, plain.end())});
    const cv::UMatmeta decoded = jpegFrame(tagged).convert(kx::media::Transcoder(), fourcc::bgr);
    // Orientation 6 would swap the size to 2 x 6. Pixel (row 1, column 5) is the bottom-right
    // corner, and its red value stays near 200, allowing 4 for JPEG loss.
    EXPECT_EQ(decoded.image.size(), cv::Size(6, 2));
    EXPECT_NEAR(pixelsOf(decoded).at<cv::Vec3b>(1, 5)[2], 200, 4);
    EXPECT_EQ(decoded.sequence.count(), 4);
}

// The rows that decode through a hardware decoder, in the transcoder made with one.
class AcceleratedRows : public ::testing::Test {
protected:
    kx::test::FakeDecoder decoder;
    const kx::media::Transcoder software;
    // accelerated keeps the address of decoder; declared earlier, decoder is built before it and
    // destroyed after it.
    const kx::media::Transcoder accelerated{&decoder};
    const cv::UMatmeta jpeg = jpegFrame(encode({4, 2}));
};

TEST_F(AcceleratedRows, YuyvNeedsTheAcceleratedRowsAndADecoder)
{
    // Without a decoder there is no JPEG to YUY2 row, and the message lists the targets that JPEG
    // does have.
    expectError<std::invalid_argument>([&] { jpeg.convert(software, fourcc::yuy2); }, jpegToYuy2);

    const cv::UMatmeta yuy2 = jpeg.convert(accelerated, fourcc::yuy2);
    EXPECT_EQ(decoder.yuy2Calls, 1);
    EXPECT_EQ(yuy2.format, fourcc::yuy2);
    EXPECT_EQ(yuy2.image.type(), CV_8UC2);
    EXPECT_EQ(yuy2.sequence.count(), 4);
    EXPECT_EQ(yuy2.time.count(), 5);
    // The accelerated row's steps alone, as no transcoder has them without a decoder.
    const auto& row = kx::media::acceleratedTranscodes().at(kx::media::transcodeKey(fourcc::jpeg, fourcc::yuy2));
    // Run directly with a null decoder, the row's steps throw instead of decoding.
    expectError<std::runtime_error>([&] { kx::media::applyTranscodeSteps(row, nullptr, jpeg); },
                                    "transcode error: accelerated decoder was not initialized");

    // In software the JPEG rows decode without any decoder.
    EXPECT_EQ(jpeg.convert(software, fourcc::bgra).image.type(), CV_8UC4);
    // bgraCalls stays 0, which shows the software BGRA row never reached the fake decoder.
    EXPECT_EQ(decoder.bgraCalls, 0);
}

TEST_F(AcceleratedRows, EveryRowDecodesThenConverts)
{
    struct Row {
        kx::media::FourCC target;
        int type;
        bool throughBgra;
        std::vector<int> firstPixel;
    };
    // The expected pixels follow from the two fake outputs: argb reverses bgra's order, rgba swaps
    // its first and third values and keeps alpha, bgr drops alpha, uyvy swaps yuy2's pair, and
    // grey keeps its luma of 121.
    const Row rows[] = {
        {fourcc::bgra, CV_8UC4, true, {30, 100, 200, 180}}, {fourcc::yuy2, CV_8UC2, false, {121, 82}},
        {fourcc::argb, CV_8UC4, true, {180, 200, 100, 30}}, {fourcc::uyvy, CV_8UC2, false, {82, 121}},
        {fourcc::rgb, CV_8UC3, true, {200, 100, 30}},       {fourcc::rgba, CV_8UC4, true, {200, 100, 30, 180}},
        {fourcc::grey, CV_8UC1, false, {121}},              {fourcc::bgr, CV_8UC3, true, {30, 100, 200}},
    };
    // There is one entry per accelerated row, 8 in all, so every row is exercised.
    EXPECT_EQ(kx::media::acceleratedTranscodes().size(), std::size(rows));
    for (const auto& row : rows) {
        SCOPED_TRACE(fmt::format("{}", row.target));
        const int bgraBefore = decoder.bgraCalls;
        const int yuy2Before = decoder.yuy2Calls;
        const cv::UMatmeta result = jpeg.convert(accelerated, row.target);
        // Each conversion makes exactly one decoder call, of the kind the row names.
        EXPECT_EQ(decoder.bgraCalls - bgraBefore, row.throughBgra ? 1 : 0);
        EXPECT_EQ(decoder.yuy2Calls - yuy2Before, row.throughBgra ? 0 : 1);
        ASSERT_EQ(result.image.type(), row.type);
        const cv::Mat pixels = pixelsOf(result);
        for (int c = 0; c < pixels.channels(); ++c)
            EXPECT_EQ(pixels.ptr<uchar>(0)[c], row.firstPixel[static_cast<std::size_t>(c)]) << c;
    }
}

// A transcoder's rows are its own: its copies keep the decoder's rows, and one made later
// without a decoder, as a pipeline of another object would be, neither gets nor takes them.
TEST_F(AcceleratedRows, ATranscoderKeepsItsOwnRows)
{
    const kx::media::Transcoder copy = accelerated;
    const kx::media::Transcoder later;
    // A transcoder made later without a decoder has no YUY2 row and decodes BGRA itself, so the
    // fake decoder's count stays at 0.
    expectError<std::invalid_argument>([&] { jpeg.convert(later, fourcc::yuy2); }, jpegToYuy2);
    EXPECT_EQ(jpeg.convert(later, fourcc::bgra).image.type(), CV_8UC4);
    EXPECT_EQ(decoder.bgraCalls, 0);

    // The copy still reaches the decoder, and the CV_32F argument turns the result into CV_32FC2.
    const cv::UMatmeta yuy2 = jpeg.convert(copy, fourcc::yuy2, CV_32F, true);
    EXPECT_EQ(decoder.yuy2Calls, 1);
    EXPECT_EQ(yuy2.format, fourcc::yuy2);
    EXPECT_EQ(yuy2.image.type(), CV_32FC2);
    EXPECT_EQ(yuy2.sequence.count(), 4);
}

} // namespace
