/*
 * Tests UMatmeta, a frame that pairs a cv::UMat image with format, frame type, sequence and time,
 * and the AnyVisitors registry that turns a payload held in std::any into those fields. The
 * fixture registers the FakeSource visitor once, so frames can wrap a shared_ptr<FakeSource>: the
 * image then shows the source's bytes and the payload keeps the source alive until the last copy
 * goes. Moves clear format, type and sequence but keep the time; copies share pixels. The
 * remaining tests trace pixel results of flip, masked copyTo, reshape, mixChannels, setChannel and
 * convertTo, and which metadata each result carries.
 */
#include "media/UMatmeta.h"

#include "FakeSource.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <typeinfo>

namespace {

using cv::UMatmeta;
using kx::media::FrameType;
using kx::media::SequenceNumber;
using kx::test::makeFrame;
using kx::test::makeSource;
using kx::test::pixelsOf;
namespace fourcc = kx::media::fourcc;
using namespace std::chrono_literals;

// SetUpTestSuite runs once before the suite's first test; since AnyVisitors keeps the first
// visitor added for a type, calling registerFakeSource again would not replace it.
class Frame : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kx::test::registerFakeSource(); }
};

void expectMetadata(const UMatmeta& frame, kx::media::FourCC format, FrameType type, std::int64_t sequence,
                    std::chrono::microseconds time)
{
    EXPECT_EQ(fmt::format("{}", frame.format), fmt::format("{}", format));
    EXPECT_EQ(frame.frameType.value(), type.value());
    EXPECT_EQ(frame.sequence.count(), sequence);
    EXPECT_EQ(frame.time, time);
}

// Sharing means the same UMatData and the same offset; a null u returns false so two empty frames
// never count as sharing.
bool samePixels(const UMatmeta& a, const UMatmeta& b)
{
    return a.image.u != nullptr && a.image.u == b.image.u && a.image.offset == b.image.offset;
}

TEST_F(Frame, MovingClearsFormatTypeAndKeyButKeepsTheTime)
{
    UMatmeta source = makeFrame(cv::Mat(2, 4, CV_8UC2, cv::Scalar(1, 2)), fourcc::uyvy, FrameType::color, 5, 77);
    // The UMatData pointer is kept to show that moving hands over the buffer instead of copying
    // it.
    const auto pixels = source.image.u;

    UMatmeta moved(std::move(source));
    expectMetadata(moved, fourcc::uyvy, FrameType::color, 5, 77us);
    EXPECT_EQ(moved.image.u, pixels);
    // Time is the one field a move leaves behind: 77us stays while format, type and sequence
    // reset.
    expectMetadata(source, fourcc::none, FrameType::none, 0, 77us);
    EXPECT_TRUE(source.image.empty());

    UMatmeta assigned = makeFrame(cv::Mat(1, 1, CV_8UC1), fourcc::grey, FrameType::ir, 9, 1);
    assigned = std::move(moved);
    expectMetadata(assigned, fourcc::uyvy, FrameType::color, 5, 77us);
    expectMetadata(moved, fourcc::none, FrameType::none, 0, 77us);

    // Self-move through a reference must leave the frame with its buffer and metadata intact.
    auto& self = assigned;
    assigned = std::move(self);
    expectMetadata(assigned, fourcc::uyvy, FrameType::color, 5, 77us);
    EXPECT_EQ(assigned.image.u, pixels);
}

TEST_F(Frame, CopiesSharePixelsAndMetadata)
{
    const UMatmeta frame = makeFrame(cv::Mat(2, 2, CV_16UC1, cv::Scalar(7)), fourcc::z16, FrameType::depth, 3, 4);
    UMatmeta copy(frame);
    EXPECT_TRUE(samePixels(copy, frame));
    expectMetadata(copy, fourcc::z16, FrameType::depth, 3, 4us);
    UMatmeta assigned;
    assigned = frame;
    EXPECT_TRUE(samePixels(assigned, frame));
    expectMetadata(assigned, fourcc::z16, FrameType::depth, 3, 4us);
}

TEST_F(Frame, WrapsASourceWithoutCopyingAndKeepsItAliveUntilTheLastCopyDies)
{
    auto source = makeSource(cv::Mat(4, 6, CV_8UC3, cv::Scalar(1, 2, 3)), fourcc::bgr, FrameType::color, 42, 1000);
    const std::weak_ptr<kx::test::FakeSource> watch = source;
    const auto* bytes = source->pixels.data;

    // Construction goes through the registered visitor, so both sourceView and image point at the
    // source's own bytes.
    auto frame = std::make_unique<UMatmeta>(std::move(source));
    expectMetadata(*frame, fourcc::bgr, FrameType::color, 42, 1000us);
    EXPECT_EQ(frame->sourceView.data, bytes);
    EXPECT_EQ(frame->image.getMat(cv::ACCESS_READ).data, bytes);

    auto copy = std::make_unique<UMatmeta>(*frame);
    frame.reset();
    EXPECT_FALSE(watch.expired());
    // (3, 5) is the last pixel of the 4x6 image, still readable from the copy after the first
    // frame is gone.
    EXPECT_EQ(copy->image.getMat(cv::ACCESS_READ).at<cv::Vec3b>(3, 5), cv::Vec3b(1, 2, 3));
    copy.reset();
    EXPECT_TRUE(watch.expired());
}

// A source that notes, as it dies, whether a watched frame still shows its bytes.
struct WatchedSource {
    cv::Mat pixels{2, 2, CV_8UC1, cv::Scalar(9)};
    const UMatmeta* watched = nullptr;
    bool* shownWhenReleased = nullptr;
    // The destructor dereferences both pointers, so each must be set before the source is
    // released.
    ~WatchedSource()
    {
        *shownWhenReleased = watched->image.u != nullptr && watched->image.u->data == pixels.data;
    }
};

// Overwriting the frame that holds the only reference must drop the image's hold on the source's
// bytes before the source itself dies; this is checked for move assignment and then for copy
// assignment.
TEST_F(Frame, AssigningOverTheLastCopyReleasesThePixelsBeforeTheSource)
{
    // The visitor hands out the source's Mat, which shares its bytes, with fixed metadata.
    kx::media::FrameVisitors::add<std::shared_ptr<WatchedSource>>([](const std::shared_ptr<WatchedSource>& s) {
        return kx::media::FrameFields{s->pixels, fourcc::grey, FrameType::ir, SequenceNumber(1), 0us};
    });
    bool shown = false;
    UMatmeta frame;
    {
        auto source = std::make_shared<WatchedSource>();
        source->watched = &frame;
        source->shownWhenReleased = &shown;
        frame = UMatmeta(std::move(source));
    }
    // Set to true first, so it reads false only if the destructor ran during the assignment and
    // found the image no longer on its bytes.
    shown = true;
    frame = makeFrame(cv::Mat(1, 1, CV_8UC1), fourcc::grey);
    EXPECT_FALSE(shown);

    shown = true;
    {
        auto source = std::make_shared<WatchedSource>();
        source->watched = &frame;
        source->shownWhenReleased = &shown;
        frame = UMatmeta(std::move(source));
    }
    const UMatmeta other = makeFrame(cv::Mat(1, 1, CV_8UC1), fourcc::grey);
    frame = other;
    EXPECT_FALSE(shown);
}

TEST_F(Frame, ASourceWithoutAnImageGivesAnEmptyFrame)
{
    const UMatmeta frame(makeSource(cv::Mat(), fourcc::bgr, FrameType::color, 42, 1000));
    EXPECT_TRUE(frame.image.empty());
    // The FakeSource visitor returns empty fields for empty pixels, so the source's 42 and 1000
    // are not used, yet the payload is still held.
    expectMetadata(frame, fourcc::none, FrameType::none, 0, 0us);
    EXPECT_TRUE(frame.payload.has_value());
}

TEST_F(Frame, APayloadTypeWithoutVisitorMakesNoFrame)
{
    try {
        // shared_ptr<long> has no visitor, so the constructor throws with the mangled type name
        // from typeid.
        UMatmeta frame(std::make_shared<long>(3));
        FAIL() << "made a frame";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), std::string("no any_visitor for type ") + typeid(std::shared_ptr<long>).name());
    }
}

// Extra arguments of visit reach the visitor (2 here); an empty std::any has type void, for which
// no visitor exists.
TEST(AnyVisitors, TheFirstVisitorOfATypeStaysAndAnEmptyPayloadHasTypeVoid)
{
    using Visitors = kx::utility::AnyVisitors<std::string, int>;
    Visitors::add<double>([](const double& d, int n) { return fmt::format("first {} {}", d, n); });
    Visitors::add<double>([](const double&, int) { return std::string("second"); });
    EXPECT_EQ(Visitors::visit(std::any(1.5), 2), "first 1.5 2");
    try {
        Visitors::visit(std::any(), 0);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), std::string("no any_visitor for type ") + typeid(void).name());
    }
}

// Two macro-pixels per row, U Y0 V Y1 each.
cv::Mat uyvyRows()
{
    // Reshaped to two channels this is a 2x4 image; row 0 holds macro-pixels (U10 Y11 V20 Y12) and
    // (U30 Y31 V40 Y32).
    cv::Mat bytes = (cv::Mat_<uchar>(2, 8) << 10, 11, 20, 12, /**/ 30, 31, 40, 32,  //
                     50, 51, 60, 52, /**/ 70, 71, 80, 72);
    return bytes.reshape(2);
}

TEST_F(Frame, FlippingUyvyKeepsChromaBeforeLuma)
{
    const UMatmeta frame = makeFrame(uyvyRows(), fourcc::uyvy, FrameType::color, 8, 9);

    // A horizontal flip swaps the macro-pixels and the two luma bytes inside each, while U and V
    // stay put: (10, 11, 20, 12) becomes (10, 12, 20, 11) in the second slot.
    const UMatmeta mirrored = frame.flip(1);
    expectMetadata(mirrored, fourcc::uyvy, FrameType::color, 8, 9us);
    EXPECT_EQ(mirrored.image.channels(), 2);
    const cv::Mat expected = (cv::Mat_<uchar>(2, 8) << 30, 32, 40, 31, /**/ 10, 12, 20, 11,  //
                              70, 72, 80, 71, /**/ 50, 52, 60, 51);
    EXPECT_EQ(cv::norm(pixelsOf(mirrored).reshape(1), expected, cv::NORM_INF), 0);

    // Upside down moves whole rows, so nothing within a row changes order.
    const cv::Mat upsideDown = pixelsOf(frame.flip(0));
    EXPECT_EQ(cv::norm(upsideDown.row(0), uyvyRows().row(1), cv::NORM_INF), 0);

    // Flipping both ways gives the mirrored rows in reverse order, so row 0 equals the mirrored
    // expectation's row 1.
    const cv::Mat both = pixelsOf(frame.flip(-1)).reshape(1);
    EXPECT_EQ(cv::norm(both.row(0), expected.row(1), cv::NORM_INF), 0);
}

TEST_F(Frame, FlippingOtherFormatsMirrorsPixels)
{
    const cv::Mat bgr = (cv::Mat_<cv::Vec3b>(1, 2) << cv::Vec3b(1, 2, 3), cv::Vec3b(4, 5, 6));
    // For BGR whole pixels swap, so pixel 0 becomes (4, 5, 6).
    const UMatmeta mirrored = makeFrame(bgr, fourcc::bgr, FrameType::color, 1, 2).flip(1);
    EXPECT_EQ(pixelsOf(mirrored).at<cv::Vec3b>(0, 0), cv::Vec3b(4, 5, 6));
    expectMetadata(mirrored, fourcc::bgr, FrameType::color, 1, 2us);
}

TEST_F(Frame, MaskedCopyOfUyvyZeroesOnlyTheLumaOutsideTheMask)
{
    const UMatmeta frame = makeFrame(uyvyRows(), fourcc::uyvy, FrameType::color, 8, 9);
    // One mask value per pixel; any nonzero keeps it. Row 0 keeps Y11 and Y32, zeroes Y12 and Y31;
    // row 1 zeroes every luma. U and V stay, and the fill 99 is not written.
    const cv::Mat mask = (cv::Mat_<uchar>(2, 4) << 255, 0, 0, 1, /**/ 0, 0, 0, 0);
    const UMatmeta masked = frame.copyTo(mask, cv::Scalar::all(99));
    expectMetadata(masked, fourcc::uyvy, FrameType::color, 8, 9us);
    const cv::Mat expected = (cv::Mat_<uchar>(2, 8) << 10, 11, 20, 0, /**/ 30, 0, 40, 32,  //
                              50, 0, 60, 0, /**/ 70, 0, 80, 0);
    EXPECT_EQ(cv::norm(pixelsOf(masked).reshape(1), expected, cv::NORM_INF), 0);
    // The source keeps its pixels.
    EXPECT_EQ(cv::norm(pixelsOf(frame), uyvyRows(), cv::NORM_INF), 0);
}

TEST_F(Frame, MaskedCopyFillsOutsideTheMask)
{
    const cv::Mat bgr(1, 3, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat mask = (cv::Mat_<uchar>(1, 3) << 0, 1, 0);
    // Mask 0, 1, 0: pixels 0 and 2 take the fill (7, 8, 9), pixel 1 keeps (1, 2, 3).
    const UMatmeta masked = makeFrame(bgr, fourcc::bgr, FrameType::ir, 4, 5).copyTo(mask, cv::Scalar(7, 8, 9));
    const cv::Mat pixels = pixelsOf(masked);
    EXPECT_EQ(pixels.at<cv::Vec3b>(0, 0), cv::Vec3b(7, 8, 9));
    EXPECT_EQ(pixels.at<cv::Vec3b>(0, 1), cv::Vec3b(1, 2, 3));
    EXPECT_EQ(pixels.at<cv::Vec3b>(0, 2), cv::Vec3b(7, 8, 9));
    expectMetadata(masked, fourcc::bgr, FrameType::ir, 4, 5us);
}

TEST_F(Frame, ReshapeSharesPixelsAndKeepsTheirSourceAlive)
{
    auto source = makeSource(cv::Mat(2, 4, CV_8UC2, cv::Scalar(1, 2)), fourcc::uyvy, FrameType::color, 6, 7);
    const std::weak_ptr<kx::test::FakeSource> watch = source;
    auto frame = std::make_unique<UMatmeta>(std::move(source));
    // Four channels over the 2x4 two-channel buffer gives 2 columns on the same UMatData; the
    // result holds the payload too, so the source outlives the reset below.
    const UMatmeta cells = frame->reshape(4);
    EXPECT_EQ(cells.image.cols, 2);
    EXPECT_EQ(cells.image.channels(), 4);
    EXPECT_EQ(cells.image.u, frame->image.u);
    expectMetadata(cells, fourcc::none, FrameType::none, 6, 7us);
    frame.reset();
    EXPECT_FALSE(watch.expired());
}

TEST_F(Frame, ChannelOperations)
{
    const cv::Mat bgra(1, 2, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    const UMatmeta frame = makeFrame(bgra, fourcc::bgra, FrameType::color, 6, 7);

    // Each pair maps a source channel to a target channel; (1, 2, 3, 4) comes out as (4, 3, 2, 1).
    const UMatmeta reversed = frame.mixChannels({{0, 3}, {1, 2}, {2, 1}, {3, 0}});
    EXPECT_EQ(pixelsOf(reversed).at<cv::Vec4b>(0, 1), cv::Vec4b(4, 3, 2, 1));
    expectMetadata(reversed, fourcc::none, FrameType::none, 6, 7us);

    // A target channel that no pair names stays zero.
    const UMatmeta partial = frame.mixChannels({{2, 0}, {2, 2}, {0, 2}});
    // Here the result has three channels, one past the highest target 2; {0, 2} comes after {2, 2}
    // and leaves 1 in channel 2, and unnamed channel 1 stays 0.
    EXPECT_EQ(pixelsOf(partial).at<cv::Vec3b>(0, 0), cv::Vec3b(3, 0, 1));

    const UMatmeta base = makeFrame(cv::Mat(1, 2, CV_8UC2, cv::Scalar(50, 60)), fourcc::uyvy, FrameType::ir, 1, 2);
    // Channel 3 of the frame (value 4) goes into channel 0 of a new frame built from base, giving
    // (4, 60), while base keeps (50, 60); the result has default metadata.
    const UMatmeta merged = frame.setChannel({3, 0}, base);
    EXPECT_EQ(pixelsOf(merged).at<cv::Vec2b>(0, 1), cv::Vec2b(4, 60));
    EXPECT_EQ(pixelsOf(base).at<cv::Vec2b>(0, 1), cv::Vec2b(50, 60));
    expectMetadata(merged, fourcc::none, FrameType::none, 0, 0us);

    // Each value becomes value * 0.5 + 1: 1, 2, 3, 4 give 1.5, 2, 2.5, 3.
    const UMatmeta scaled = frame.convertTo(CV_32F, 0.5, 1);
    EXPECT_EQ(scaled.image.type(), CV_32FC4);
    EXPECT_EQ(pixelsOf(scaled).at<cv::Vec4f>(0, 0), cv::Vec4f(1.5f, 2, 2.5f, 3));
    expectMetadata(scaled, fourcc::none, FrameType::none, 6, 7us);
}

} // namespace
