// Device frames as views: shapes and formats by frame type, the exact size errors, the
// metadata a frame carries, and device frame sets assembled in the device store.
#include "sensor/DeviceFrame.h"
#include "sensor/DeviceFrameTraits.h"
#include "support/ErrorText.h"

#include "media/MalformedFrame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using kx::test::expectError;

using Type = dai::ImgFrame::Type;
using kx::media::FourCC;
using kx::media::FrameType;
namespace fourcc = kx::media::fourcc;

// Builds a device frame as the tests need it: the size, type and category set in one chain, the
// device and host timestamps in nanoseconds, and a zero-filled buffer of exactly `bytes` bytes.
// Category 1 is the default; the tests below name categories 1, 2 and 4 as depth, colour and
// infrared.
std::shared_ptr<dai::ImgFrame> deviceFrame(Type type, unsigned width, unsigned height, std::size_t bytes,
                                           unsigned category = 1, std::int64_t deviceNs = 0,
                                           std::int64_t hostNs = 0)
{
    auto frame = std::make_shared<dai::ImgFrame>();
    frame->setSize(width, height).setType(type).setCategory(category);
    frame->setTimestampDevice(dai::TimePoint(std::chrono::nanoseconds(deviceNs)));
    frame->setTimestamp(dai::TimePoint(std::chrono::nanoseconds(hostNs)));
    frame->setData(std::vector<std::uint8_t>(bytes));
    return frame;
}

// Picture types give a view of height rows by width columns; the YUV 4:2:0 types instead stack the
// chroma under the luma, e.g. NV12 at 1280x720 is 720 × 3 / 2 = 1080 rows of 1280 bytes, 1382400
// in all. Types without a known shape (BITSTREAM, YUV422i, NONE) give a single row holding every
// byte, whatever the width and height say.
TEST(DeviceFrame, IsAViewOfTheFrameBytesShapedByItsType)
{
    struct Case {
        Type type;
        unsigned width, height;
        std::size_t bytes;
        int rows, cols, elementType;
        FourCC format;
    } cases[] = {
        {Type::GRAY8, 640, 400, 256000, 400, 640, CV_8UC1, fourcc::grey},
        {Type::NV12, 1280, 720, 1382400, 1080, 1280, CV_8UC1, fourcc::nv12},
        {Type::NV21, 4, 2, 12, 3, 4, CV_8UC1, fourcc::nv21},
        {Type::YUV420p, 4, 2, 12, 3, 4, CV_8UC1, fourcc::i420},
        {Type::NV12, 2, 3, 8, 4, 2, CV_8UC1, fourcc::nv12}, // height × 3 / 2 in integers
        {Type::RAW16, 640, 400, 512000, 400, 640, CV_16UC1, fourcc::z16},
        {Type::RAW8, 640, 400, 256000, 400, 640, CV_8UC1, fourcc::raw8},
        {Type::RGB888p, 4, 2, 24, 2, 4, CV_8UC3, fourcc::rgbp},
        {Type::BGR888p, 4, 2, 24, 2, 4, CV_8UC3, fourcc::bgrp},
        {Type::RGB888i, 4, 2, 24, 2, 4, CV_8UC3, fourcc::rgb},
        {Type::BGR888i, 4, 2, 24, 2, 4, CV_8UC3, fourcc::bgr},
        {Type::GRAYF16, 4, 2, 16, 2, 4, CV_16FC1, fourcc::y16f},
        {Type::RGBF16F16F16p, 4, 2, 48, 2, 4, CV_16FC3, fourcc::none},
        {Type::BGRF16F16F16i, 4, 2, 48, 2, 4, CV_16FC3, fourcc::none},
        {Type::BITSTREAM, 1920, 1080, 5000, 1, 5000, CV_8UC1, fourcc::none},
        {Type::YUV422i, 4, 2, 16, 1, 16, CV_8UC1, fourcc::none},
        {Type::NONE, 4, 2, 3, 1, 3, CV_8UC1, fourcc::none},
    };
    for (const auto& c : cases) {
        const auto frame = deviceFrame(c.type, c.width, c.height, c.bytes);
        // The visitor returns five values: the pixel view, the pixel format, the frame's stream,
        // its sequence and its time.
        const auto [view, format, type, sequence, time] = kx::Sensor::visitImgFrame(frame);
        const auto what = ::testing::Message() << static_cast<int>(c.type) << " " << c.width << "x" << c.height;
        EXPECT_EQ(view.rows, c.rows) << what;
        EXPECT_EQ(view.cols, c.cols) << what;
        EXPECT_EQ(view.type(), c.elementType) << what;
        EXPECT_EQ(format, c.format) << what;
        // The view points into the frame's own buffer, so it is valid only while `frame` is held.
        EXPECT_EQ(view.data, frame->getData().data()) << what; // no copy
    }
}

// A bitstream is opaque bytes unless they begin with a JPEG start of image: then it is the
// picture a JPEG encoder sent, which the transcoder decodes.
TEST(DeviceFrame, ABitstreamThatStartsAJpegImageIsJpeg)
{
    // Only the first two bytes decide: FF D8 alone is enough, FF D8 found later is not, and a
    // single byte is too short to match.
    const std::pair<std::vector<std::uint8_t>, FourCC> cases[] = {
        {{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}, fourcc::jpeg},
        {{0xFF, 0xD8}, fourcc::jpeg},
        {{0x00, 0x00, 0x00, 0x01, 0x67}, fourcc::none}, // an H.264 start code
        {{0xFF, 0xD9, 0xFF, 0xD8}, fourcc::none},
        {{0xFF}, fourcc::none},
    };
    for (const auto& [bytes, expected] : cases) {
        // The 1920x1080 size is ignored for a bitstream; the view is one row as long as the bytes
        // set below.
        const auto frame = deviceFrame(Type::BITSTREAM, 1920, 1080, 0);
        frame->setData(bytes);
        const auto [view, format, type, sequence, time] = kx::Sensor::visitImgFrame(frame);
        EXPECT_EQ(format, expected) << bytes.size() << " bytes";
        EXPECT_EQ(view.cols, static_cast<int>(bytes.size()));
        EXPECT_EQ(view.rows, 1);
    }
    // The same bytes in a picture type are pixels.
    const auto grey = deviceFrame(Type::GRAY8, 2, 1, 0);
    // The start-of-image check applies only to BITSTREAM frames, so these two bytes stay a 2x1
    // grey picture.
    grey->setData(std::vector<std::uint8_t>{0xFF, 0xD8});
    EXPECT_EQ(std::get<1>(kx::Sensor::visitImgFrame(grey)), fourcc::grey);
}

// The byte count must match the shape exactly, so one byte too many is refused just like one too
// few.
TEST(DeviceFrame, BytesThatDoNotFillTheShapeAreRefusedWithBothCounts)
{
    const std::string prefix = "device image does not have size needed to satisfy OpenCV; ";
    struct Case {
        Type type;
        unsigned width, height;
        std::size_t bytes;
        const char* counts;
    } cases[] = {
        {Type::GRAY8, 640, 400, 255999, "expected 256000, actual 255999"},
        {Type::GRAY8, 640, 400, 256001, "expected 256000, actual 256001"},
        {Type::NV12, 1280, 720, 921600, "expected 1382400, actual 921600"}, // the chroma plane missing
        {Type::RAW16, 640, 400, 256000, "expected 512000, actual 256000"},
        {Type::BGR888i, 4, 2, 8, "expected 24, actual 8"},
        {Type::GRAYF16, 4, 2, 8, "expected 16, actual 8"},
        // The largest sizes: the expected count is exact, past what 64 bits can hold.
        {Type::RGBF16F16F16i, 2147483647, 2147483647, 10, "expected 27670116084794523654, actual 10"},
    };
    for (const auto& c : cases) {
        const auto frame = deviceFrame(c.type, c.width, c.height, c.bytes);
        // The conversion throws a plain runtime_error; the visitor rethrows the same text as
        // MalformedFrame.
        expectError<std::runtime_error>([&] { kx::Sensor::imgFrameToMat(*frame); }, prefix + c.counts);
        // The visitor lets it through to whoever converts the frame as the frame's fault.
        expectError<kx::media::MalformedFrame>([&] { kx::Sensor::visitImgFrame(frame); }, prefix + c.counts);
    }
}

// A malformed frame is said named by the stream that sent it, with the check's own text.
TEST(DeviceFrame, AMalformedFrameIsNamedByItsStream)
{
    // Categories 1, 2 and 4 have stream names; any other, such as 0 or 64, is named by its number.
    // Each frame is 4x2 GRAY8, so 8 bytes are expected and 7 are given.
    const std::pair<unsigned, const char*> streams[] = {
        {1, "depth"}, {2, "color"}, {4, "infrared"}, {0, "category 0"}, {64, "category 64"}};
    for (const auto& [category, name] : streams) {
        const auto frame = deviceFrame(Type::GRAY8, 4, 2, 7, category);
        try {
            kx::Sensor::visitImgFrame(frame);
            ADD_FAILURE() << name << ": no error";
        } catch (const kx::media::MalformedFrame& e) {
            EXPECT_EQ(e.stream(), FrameType(static_cast<std::int32_t>(category)));
            // The description puts "Malformed <stream> frame: " in front of the check's own
            // message.
            EXPECT_EQ(kx::media::describe(e), std::string("Malformed ") + name +
                                                  " frame: device image does not have size needed to satisfy "
                                                  "OpenCV; expected 8, actual 7");
        }
    }
}

// What the capture pipeline's stages read of each stream: a frame that has no size or bytes,
// whose bytes do not fill its shape, or whose type its stream's stages cannot read is
// malformed, named by its stream; any other is wrapped over its own bytes.
TEST(DeviceFrame, TheStagesTakeOnlyFramesTheyCanRead)
{
    // The visitor is registered for device frames before any case goes through checkedDeviceFrame.
    kx::media::FrameVisitors::add<std::shared_ptr<dai::ImgFrame>>(kx::Sensor::visitImgFrame);
    const std::string size = "device image does not have size needed to satisfy OpenCV; ";
    struct Case {
        const char* name;
        std::shared_ptr<dai::ImgFrame> frame;
        // An empty fault means the frame must be accepted; a frame accepted while a fault is
        // expected fails the check on "taken".
        std::string fault; // empty: taken
    };
    // Builds a bitstream starting with FF D8 under the given category; its 4x2 size plays no part
    // in the view.
    const auto jpeg = [](unsigned category) {
        auto frame = deviceFrame(Type::BITSTREAM, 4, 2, 0, category);
        frame->setData({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10});
        return frame;
    };
    // Each stream takes its own types: depth only RAW16, colour NV12, a JPEG bitstream or RGB888i,
    // infrared GRAY8 or RAW8. A zero size is refused before the bytes are counted, and "depth as
    // grey" has exactly the 16 bytes its 8x2 shape needs, so only its type makes it fail.
    const Case cases[] = {
        {"depth", deviceFrame(Type::RAW16, 4, 2, 16, 1), ""},
        {"colour as NV12", deviceFrame(Type::NV12, 4, 2, 12, 2), ""},
        {"colour as a JPEG image", jpeg(2), ""},
        {"colour as RGB", deviceFrame(Type::RGB888i, 4, 2, 24, 2), ""},
        {"infrared", deviceFrame(Type::GRAY8, 4, 2, 8, 4), ""},
        {"raw infrared", deviceFrame(Type::RAW8, 4, 2, 8, 4), ""},
        {"depth of zero width", deviceFrame(Type::RAW16, 0, 2, 16, 1),
         "ImgFrame metadata not valid (width or height <= 0)"},
        {"colour of zero height", deviceFrame(Type::NV12, 4, 0, 12, 2),
         "ImgFrame metadata not valid (width or height <= 0)"},
        {"infrared without bytes", deviceFrame(Type::GRAY8, 4, 2, 0, 4), size + "expected 8, actual 0"},
        {"depth a byte short", deviceFrame(Type::RAW16, 4, 2, 15, 1), size + "expected 16, actual 15"},
        {"depth as grey", deviceFrame(Type::GRAY8, 8, 2, 16, 1), "device image of type GRAY8 is not RAW16 depth"},
        {"depth as a bitstream", deviceFrame(Type::BITSTREAM, 4, 2, 16, 1),
         "device image of type BITSTREAM is not RAW16 depth"},
        {"depth as a JPEG image", jpeg(1), "device image of type BITSTREAM is not RAW16 depth"},
        {"colour as a bitstream", deviceFrame(Type::BITSTREAM, 4, 2, 12, 2),
         "device image of type BITSTREAM has no known pixel format"},
        {"infrared as a bitstream", deviceFrame(Type::BITSTREAM, 4, 2, 8, 4),
         "device image of type BITSTREAM has no known pixel format"},
        {"colour as packed YUV", deviceFrame(Type::YUV422i, 4, 2, 16, 2),
         "device image of type YUV422i has no known pixel format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected stream is taken from the frame's category, both for frames that are
        // accepted and for the fault's stream.
        const FrameType stream(static_cast<std::int32_t>(c.frame->getCategory()));
        try {
            const cv::UMatmeta frame = kx::Sensor::checkedDeviceFrame(c.frame);
            EXPECT_EQ(c.fault, "") << "taken";
            EXPECT_EQ(frame.frameType, stream);
            // Reading the UMat back gives a pointer to the device frame's buffer, so the wrapper
            // copied nothing.
            EXPECT_EQ(frame.image.getMat(cv::ACCESS_READ).data, c.frame->getData().data()) << "no copy";
        } catch (const kx::media::MalformedFrame& e) {
            EXPECT_EQ(e.what(), c.fault);
            EXPECT_EQ(e.stream(), stream);
        }
    }
}

TEST(DeviceFrame, AFrameWithoutSizeHasNoValidMetadata)
{
    // Besides zero, sizes from 2147483648 (2^31) up to 4294967295 are refused with the same "<= 0"
    // message, as they are too large for a signed 32-bit int.
    const std::pair<unsigned, unsigned> sizes[] = {{0, 400}, {640, 0}, {0, 0}, {2147483648u, 1}, {1, 4294967295u}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        expectError<std::runtime_error>([&] { kx::Sensor::imgFrameToMat(*deviceFrame(Type::GRAY8, width, height, 16)); },
                                        "ImgFrame metadata not valid (width or height <= 0)");
    }
}

// The sequence is the device time in nanoseconds, and the time is the host time truncated to
// microseconds: 5,000,999 ns gives 5000 µs rather than 5001, and 999 ns gives 0.
TEST(DeviceFrame, CarriesCategoryDeviceTimeAndHostTime)
{
    struct Case {
        unsigned category;
        std::int64_t deviceNs, hostNs;
        FrameType type;
        std::int64_t sequence, micros;
    } cases[] = {
        {1, 1'234'567'891, 5'000'999, FrameType::depth, 1'234'567'891, 5'000},
        {2, 1'234'567'891, 5'001'000, FrameType::color, 1'234'567'891, 5'001},
        {128, 7, 999, FrameType::rectified_right, 7, 0}, // passed on unchanged, even without a slot
    };
    for (const auto& c : cases) {
        const auto frame = deviceFrame(Type::GRAY8, 4, 2, 8, c.category, c.deviceNs, c.hostNs);
        const auto [view, format, type, sequence, time] = kx::Sensor::visitImgFrame(frame);
        EXPECT_EQ(type, c.type) << c.category;
        EXPECT_EQ(sequence.count(), c.sequence) << c.category;
        EXPECT_EQ(time, std::chrono::microseconds(c.micros)) << c.category;
        // The device store files the frame under the same key and stream that frames made
        // from it carry, so results of one set stay together downstream.
        using Traits = kx::Sensor::FrameTraits<std::shared_ptr<dai::ImgFrame>>;
        // The store's key is the same device-time sequence, so a depth frame and a colour frame
        // that share a device time share a key.
        EXPECT_EQ(Traits::key(frame), sequence.count()) << c.category;
        EXPECT_EQ(Traits::type(frame), type) << c.category;
    }
}

// Unlike frames whose bytes do not fill their shape, these frames give an empty result instead of
// an error. The category and timestamps are still set (2, 50, 60), yet none of them is passed on.
TEST(DeviceFrame, NoImageGivesAnEmptyViewAndZeros)
{
    struct Case {
        const char* what;
        std::shared_ptr<dai::ImgFrame> frame;
    } cases[] = {
        {"null pointer", nullptr},
        {"zero width", deviceFrame(Type::GRAY8, 0, 400, 256000, 2, 50, 60)},
        {"zero height", deviceFrame(Type::GRAY8, 640, 0, 256000, 2, 50, 60)},
        {"no bytes", deviceFrame(Type::GRAY8, 640, 400, 0, 2, 50, 60)},
    };
    for (const auto& c : cases) {
        const auto [view, format, type, sequence, time] = kx::Sensor::visitImgFrame(c.frame);
        EXPECT_TRUE(view.empty()) << c.what;
        EXPECT_EQ(format, fourcc::none) << c.what;
        EXPECT_EQ(type, FrameType::none) << c.what;
        EXPECT_EQ(sequence.count(), 0) << c.what;
        EXPECT_EQ(time.count(), 0) << c.what;
    }
}

// Frames are keyed by device time, so a depth frame 1 ns later starts a second set. Here put
// returns true when it stores a frame into a set that is still incomplete, and false for null, for
// a category without a slot, and for the frame that completes a set.
TEST(DeviceFrameStore, DepthAndColourUnderOneKeyCompleteASet)
{
    kx::Sensor::DeviceFrameStore store("input ", FrameType::depth | FrameType::color);
    const auto depth = deviceFrame(Type::RAW16, 4, 2, 16, 1, 1'000'000);
    const auto color = deviceFrame(Type::NV12, 4, 2, 12, 2, 1'000'000);
    const auto nextDepth = deviceFrame(Type::RAW16, 4, 2, 16, 1, 1'000'001); // one nanosecond later
    const auto rectified = deviceFrame(Type::GRAY8, 4, 2, 8, 128, 1'000'000);

    EXPECT_FALSE(store.put(nullptr));
    EXPECT_TRUE(store.put(depth));
    EXPECT_TRUE(store.put(nextDepth));
    EXPECT_FALSE(store.put(rectified)); // no slot: the set stays incomplete
    // A take while no set is complete gives flags none.
    EXPECT_EQ(store.take().flags, FrameType::none);

    EXPECT_FALSE(store.put(color));
    const auto set = store.take();
    EXPECT_EQ(set.flags, FrameType::depth | FrameType::color);
    EXPECT_EQ(set.depth, depth);
    EXPECT_EQ(set.color, color);
    // Infrared is not among the store's streams, so the set has no infrared frame.
    EXPECT_EQ(set.ir, nullptr);
    // The newer depth frame is still waiting for its colour frame.
    EXPECT_TRUE(store.put(deviceFrame(Type::NV12, 4, 2, 12, 2, 2'000'000)));
    EXPECT_FALSE(store.put(deviceFrame(Type::NV12, 4, 2, 12, 2, 1'000'001)));
    // The colour frame at 1,000,001 ns completes the second depth frame's set, so that set is the
    // one taken.
    EXPECT_EQ(store.take().depth, nextDepth);
}

} // namespace
