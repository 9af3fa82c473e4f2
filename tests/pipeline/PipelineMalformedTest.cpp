// A malformed frame costs its set, not the pipeline: each kind of corrupt frame on each
// stream, on the conversion, the colour output and the body-tracking paths, followed by good
// sets; and failures that are a stage's own still end the pipeline.
#include "pipeline/FakeInference.h"
#include "pipeline/PipelineFixture.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace Colormap = kx::test::Colormap;
using kx::test::errorOf;
using kx::test::keyOf;
using kx::test::OutputSet;
using kx::test::takeWithin;
using kx::test::TestPipeline;
using FrameType = kx::media::FrameType;
using Type = dai::ImgFrame::Type;
using DeviceFrame = std::shared_ptr<dai::ImgFrame>;

const cv::Size size{32, 8};

// The colour camera's picture as a JPEG encoder sends it: one image in a BITSTREAM frame.
std::vector<std::uint8_t> jpegBytes()
{
    std::vector<std::uint8_t> bytes;
    cv::imencode(".jpg", cv::Mat(size, CV_8UC3, cv::Scalar(40, 90, 160)), bytes);
    return bytes;
}

DeviceFrame jpegFrame(std::int64_t key)
{
    const std::vector<std::uint8_t> bytes = jpegBytes();
    auto frame = kx::test::deviceFrame(cv::Mat(bytes, true).reshape(1, 1), Type::BITSTREAM, FrameType::color, key);
    frame->setSize(static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
    return frame;
}

// Depth, infrared and colour, the colour as NV12 or as a JPEG image.
kx::Sensor::DeviceFrameSet goodSet(std::int64_t key, bool jpeg)
{
    kx::Sensor::DeviceFrameSet set = kx::test::depthAndInfrared(key, size);
    set.add(jpeg ? jpegFrame(key) : kx::test::nv12Frame(cv::Mat(size.height * 3 / 2, size.width, CV_8UC1,
                                                                 cv::Scalar(128)),
                                                         key));
    return set;
}

struct Corruption {
    const char* name;
    FrameType stream;
    bool jpeg; // the colour camera sends JPEG images
    std::function<void(dai::ImgFrame&)> corrupt;
    std::string warning;
};

void zeroWidth(dai::ImgFrame& f)
{
    f.setWidth(0);
}
void oneByteShort(dai::ImgFrame& f)
{
    f.getData().pop_back();
}
void noBytes(dai::ImgFrame& f)
{
    f.getData().clear();
}
void bitstream(dai::ImgFrame& f)
{
    f.setType(Type::BITSTREAM);
}

const std::string sizeFault = "device image does not have size needed to satisfy OpenCV; ";
const std::string noSize = "ImgFrame metadata not valid (width or height <= 0)";

// What the camera's link or a wrong type makes of one frame, and the warning it earns.
const std::vector<Corruption>& corruptions()
{
    static const std::vector<Corruption> all{
        {"depth of zero width", FrameType::depth, false, zeroWidth, "Malformed depth frame: " + noSize},
        {"depth a byte short", FrameType::depth, false, oneByteShort,
         "Malformed depth frame: " + sizeFault + "expected 512, actual 511"},
        {"depth without bytes", FrameType::depth, false, noBytes,
         "Malformed depth frame: " + sizeFault + "expected 512, actual 0"},
        {"depth typed BITSTREAM", FrameType::depth, false, bitstream,
         "Malformed depth frame: device image of type BITSTREAM is not RAW16 depth"},
        {"depth as 8-bit grey", FrameType::depth, false,
         [](dai::ImgFrame& f) { f.setType(Type::GRAY8).setWidth(static_cast<unsigned>(2 * size.width)); },
         "Malformed depth frame: device image of type GRAY8 is not RAW16 depth"},
        {"infrared of zero width", FrameType::ir, false, zeroWidth, "Malformed infrared frame: " + noSize},
        {"infrared a byte short", FrameType::ir, false, oneByteShort,
         "Malformed infrared frame: " + sizeFault + "expected 256, actual 255"},
        {"infrared typed BITSTREAM", FrameType::ir, false, bitstream,
         "Malformed infrared frame: device image of type BITSTREAM has no known pixel format"},
        {"colour of zero width", FrameType::color, false, zeroWidth, "Malformed color frame: " + noSize},
        {"colour a byte short", FrameType::color, false, oneByteShort,
         "Malformed color frame: " + sizeFault + "expected 384, actual 383"},
        {"colour typed BITSTREAM", FrameType::color, false, bitstream,
         "Malformed color frame: device image of type BITSTREAM has no known pixel format"},
        {"a JPEG image of zero width", FrameType::color, true, zeroWidth, "Malformed color frame: " + noSize},
        // Found by the colour output's conversion, on a worker.
        {"a JPEG image without its header", FrameType::color, true,
         [](dai::ImgFrame& f) { f.getData().resize(40, 0x20); }, "Malformed color frame: Invalid JPEG image"},
        {"a JPEG image cut after its header", FrameType::color, true,
         [](dai::ImgFrame& f) {
             const auto& data = f.getData();
             // The start of frame, then its segment of 17 bytes.
             for (std::size_t i = 0; i + 1 < data.size(); ++i)
                 if (data[i] == 0xFF && data[i + 1] == 0xC0) {
                     f.getData().resize(i + 19);
                     return;
                 }
             FAIL() << "no start of frame";
         },
         "Malformed color frame: transcode error JPEG -> BGR"},
    };
    return all;
}

DeviceFrame& frameOf(kx::Sensor::DeviceFrameSet& set, FrameType stream)
{
    return stream == FrameType::depth ? set.depth : stream == FrameType::color ? set.color : set.ir;
}

// Deep copies: the device library hands over frames of its own, which a corruption changes.
kx::Sensor::DeviceFrameSet corruptSet(std::int64_t key, const Corruption& c)
{
    kx::Sensor::DeviceFrameSet set = goodSet(key, c.jpeg);
    DeviceFrame& frame = frameOf(set, c.stream);
    frame = std::make_shared<dai::ImgFrame>(*frame);
    c.corrupt(*frame);
    return set;
}

class Malformed : public kx::test::PipelineTest {
protected:
    Malformed() { outputs(true, Colormap::rgb, true, 0); }

    // Waits until `count` sets have been given up; false at the deadline.
    static bool waitForGivenUp(const TestPipeline& running, std::uint64_t count)
    {
        const auto until = std::chrono::steady_clock::now() + kx::test::deadline;
        while (running.setsGivenUp() < count) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return running.setsGivenUp() == count;
    }

    // Takes until the set of `key` comes: the keys of the depth images taken, in order.
    std::vector<std::int64_t> takeUntil(std::int64_t key)
    {
        std::vector<std::int64_t> taken;
        while (taken.empty() || taken.back() < key) {
            const OutputSet set = takeWithin(*pipeline);
            if (set.flags == FrameType::none)
                break;
            EXPECT_EQ(set.flags.value(), 0x1 | 0x2 | 0x4);
            taken.push_back(set.depth.sequence.count());
        }
        return taken;
    }
};

// Twice a corrupt set and then a good one: each corrupt set is given up and counted, each
// good one delivered; the stream's warning comes once, and nothing is posted as an error.
TEST_F(Malformed, EachCorruptFrameCostsItsSetAlone)
{
    for (const Corruption& c : corruptions()) {
        SCOPED_TRACE(c.name);
        build();
        for (int round = 0; round < 2; ++round) {
            const std::int64_t bad = keyOf(2 * round + 1);
            const std::int64_t good = keyOf(2 * round + 2);
            pipeline->push(corruptSet(bad, c));
            pipeline->push(goodSet(good, c.jpeg));
            const std::vector<std::int64_t> taken = takeUntil(good);
            EXPECT_EQ(taken, std::vector<std::int64_t>{good}) << "the corrupt set is never delivered";
            ASSERT_TRUE(waitForGivenUp(*pipeline, static_cast<std::uint64_t>(round + 1)));
        }
        // Delivered and given up: every set pushed.
        EXPECT_EQ(pipeline->setsGivenUp(), 2u);
        EXPECT_EQ(pipeline->takeMalformedFrameWarnings(), std::vector<std::string>{c.warning});
        EXPECT_TRUE(pipeline->takeMalformedFrameWarnings().empty()) << "taken once";
        EXPECT_FALSE(pipeline->dead());
        EXPECT_TRUE(log.posts().empty());
        pipeline.reset();
    }
}

// One warning per stream for the pipeline's life, in the order found; a new pipeline (the
// next open) warns again.
TEST_F(Malformed, EachStreamIsSaidOncePerPipeline)
{
    const Corruption& depth = corruptions()[1];
    const Corruption& infrared = corruptions()[6];
    const Corruption& depthAgain = corruptions()[3];
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        build();
        std::int64_t n = 0;
        for (const Corruption* c : {&depth, &infrared, &depthAgain}) {
            pipeline->push(corruptSet(keyOf(++n), *c));
            ASSERT_TRUE(waitForGivenUp(*pipeline, static_cast<std::uint64_t>(n)));
        }
        pipeline->push(goodSet(keyOf(++n), false));
        EXPECT_EQ(takeUntil(keyOf(n)).back(), keyOf(n));
        EXPECT_EQ(pipeline->takeMalformedFrameWarnings(), (std::vector<std::string>{depth.warning, infrared.warning}));
        pipeline.reset();
    }
    EXPECT_TRUE(log.posts().empty());
}

// Sets given up give back what they owed: far more corrupt sets than may be owed at once
// leave room for the good ones.
TEST_F(Malformed, SetsGivenUpOweNothing)
{
    const Corruption& jpegCut = corruptions().back();
    build();
    for (int n = 1; n <= 20; ++n) {
        pipeline->push(corruptSet(keyOf(n), jpegCut));
        ASSERT_TRUE(waitForGivenUp(*pipeline, static_cast<std::uint64_t>(n)));
    }
    pipeline->push(goodSet(keyOf(21), true));
    EXPECT_EQ(takeUntil(keyOf(21)), std::vector<std::int64_t>{keyOf(21)});
}

// Body tracking wraps the set and converts its colour itself: a malformed frame found there
// costs the set as well.
class ConvertingBodyTracking : public kx::test::FakeBodyTracking {
public:
    bool infer(const kx::media::Transcoder& transcoder, TrackedSet set) override
    {
        set.color = set.color.convert(transcoder, kx::media::fourcc::rgb);
        return FakeBodyTracking::infer(transcoder, std::move(set));
    }
};

TEST_F(Malformed, TheBodyTrackingPathGivesUpTheSetToo)
{
    owner.settings.driver.skeleton = 1;
    owner.oak.bodyModel = std::make_shared<ConvertingBodyTracking>();
    for (const std::size_t row : {std::size_t{1}, corruptions().size() - 2}) {
        const Corruption& c = corruptions()[row];
        SCOPED_TRACE(c.name);
        build();
        pipeline->push(corruptSet(keyOf(1), c));
        ASSERT_TRUE(waitForGivenUp(*pipeline, 1));
        pipeline->push(goodSet(keyOf(2), c.jpeg));
        const OutputSet set = takeWithin(*pipeline);
        EXPECT_EQ(set.flags.value(), 0x1 | 0x2 | 0x4 | 0x20);
        EXPECT_EQ(set.depth.sequence.count(), keyOf(2));
        EXPECT_EQ(pipeline->takeMalformedFrameWarnings(), std::vector<std::string>{c.warning});
        pipeline.reset();
    }
    EXPECT_TRUE(log.posts().empty());
}

// Failures that are not the frame's still end the pipeline with their message: a stage's
// own, on the pushing thread (the conversion) or on a worker (the infrared kernel), and a
// colour format the camera may send but the transcoder has no conversion from.
TEST_F(Malformed, AStagesOwnFailureStillEndsThePipeline)
{
    struct Case {
        const char* name;
        std::function<void(kx::Sensor::DeviceFrameSet&, kx::test::TestOwner&)> fault;
        std::string post;
    };
    const Case cases[] = {
        {"the conversion fails",
         [](kx::Sensor::DeviceFrameSet& set, kx::test::TestOwner&) {
             set.depth->setInstanceNum(kx::test::failingInstance);
         },
         "Exception: conversion failed"},
        {"the infrared kernel fails",
         [](kx::Sensor::DeviceFrameSet&, kx::test::TestOwner& o) { o.imageProcessor.gamma.failWith("kernel failed"); },
         "Exception: kernel failed"},
        {"NV21 colour",
         [](kx::Sensor::DeviceFrameSet& set, kx::test::TestOwner&) { set.color->setType(Type::NV21); },
         "Exception: invalid transcode nv21 -> rgb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kx::test::TestOwner caseOwner;
        caseOwner.settings.driver.depthmap = 1;
        caseOwner.settings.driver.colormap = Colormap::rgb;
        caseOwner.settings.driver.irmap = 1;
        kx::test::RecordingLog caseLog;
        kx::Sensor::DeviceFrameSet set = goodSet(keyOf(1), false);
        c.fault(set, caseOwner);
        TestPipeline running(caseOwner, caseLog);
        const std::string pushed = errorOf([&] { running.push(set); });
        EXPECT_TRUE(pushed.empty() || pushed == "Internal error pipeline dead") << pushed;
        ASSERT_TRUE(caseLog.waitForPosts(1));
        EXPECT_EQ(caseLog.posts(), std::vector<std::string>{c.post});
        EXPECT_EQ(errorOf([&] { running.push(goodSet(keyOf(2), false)); }), "Internal error pipeline dead");
        EXPECT_EQ(running.setsGivenUp(), 0u);
        EXPECT_TRUE(running.takeMalformedFrameWarnings().empty());
    }
}

} // namespace
