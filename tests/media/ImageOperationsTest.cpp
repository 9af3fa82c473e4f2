/*
 * Tests the geometry and arithmetic of cv::UMatmeta frames, building each input with makeFrame and
 * reading results back through pixelsOf. The fill-crop and letterbox rectangles are checked on
 * their own first, then through cropCenterResize, which fills the target by cropping or fits the
 * picture inside it with a zero border. Each operation must keep the frame's format, stream type,
 * sequence and time. Unpacked formats and non-positive target sizes must be refused with the
 * expected exception and text, while an empty frame is passed through untouched.
 */
#include "media/ImageGeometry.h"
#include "media/UMatmeta.h"

#include "support/ErrorText.h"
#include "FakeSource.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <memory>
#include <string>

namespace {

using kx::media::FrameType;
using kx::media::SizeBase;
using kx::test::expectError;
using kx::test::makeFrame;
using kx::test::pixelsOf;
namespace fourcc = kx::media::fourcc;

TEST(ImageGeometry, FillCropAndLetterboxRectangles)
{
    // One expected rectangle: letterbox picks letterboxRect over fillCropRect, and rect is the
    // source region for a crop or the target region for a letterbox.
    struct Case {
        bool letterbox;
        cv::Size source;
        SizeBase<int> target;
        cv::Rect rect;
    };
    // Fill-crop of 1920x1080 to a 1.6 aspect: rows 1 to 1079 give height 1079, width 1079 x 1.6 =
    // 1726.4, so 1726, centred at (1920 - 1726) / 2 = 97. Letterbox of 1920x1080 into 256x160:
    // 1080 x 256 / 1920 = 144 rows, centred at (160 - 144) / 2 = 8; 640x480 into 224x224 gives 168
    // rows at offset 28. The expected letterbox of 640x400 leaves out the last column, 255 wide.
    const Case cases[] = {
        {false, {640, 400}, {256, 160}, {1, 1, 638, 399}},
        {false, {1920, 1080}, {256, 160}, {97, 1, 1726, 1079}},
        {true, {640, 400}, {256, 160}, {0, 0, 255, 160}},
        {true, {1920, 1080}, {256, 160}, {0, 8, 256, 144}},
        {true, {640, 480}, {224, 224}, {0, 28, 224, 168}},
    };
    for (const auto& c : cases) {
        // Names the mode and source size so a failing case can be told apart from the others.
        SCOPED_TRACE(::testing::Message() << (c.letterbox ? "letterbox " : "fill-crop ") << c.source);
        const cv::Rect rect = c.letterbox ? kx::media::letterboxRect(c.source, c.target)
                                          : kx::media::fillCropRect(c.source, c.target);
        EXPECT_EQ(rect, c.rect);
    }
}

TEST(ImageOperations, FillCropNeverReadsTheFirstRowOrTheOuterColumns)
{
    // Only row 0 and columns 0 and 639 are white, so any of their pixels in the 256x160 result
    // makes the infinity norm nonzero.
    cv::Mat grey(400, 640, CV_8UC1, cv::Scalar(0));
    grey.row(0).setTo(255);
    grey.col(0).setTo(255);
    grey.col(639).setTo(255);
    const cv::UMatmeta frame = makeFrame(grey, fourcc::grey, FrameType::ir, 3, 4);
    const cv::UMatmeta cropped = frame.cropCenterResize({256, 160}, false);
    EXPECT_EQ(cropped.image.size(), cv::Size(256, 160));
    // Also shows that the crop starts at row 1 and column 1, as the first case of the rectangle
    // test expects.
    EXPECT_EQ(cv::norm(pixelsOf(cropped), cv::NORM_INF), 0);
    EXPECT_EQ(cropped.format, fourcc::grey);
    EXPECT_EQ(cropped.frameType, FrameType::ir);
    EXPECT_EQ(cropped.sequence.count(), 3);
    EXPECT_EQ(cropped.time.count(), 4);
}

TEST(ImageOperations, LetterboxLeavesTheBorderZero)
{
    // A 16:9 white picture letterboxed into 256x160 fills rows 8 to 151 and leaves 8 zero rows
    // above and below.
    const cv::Mat white(1080, 1920, CV_8UC3, cv::Scalar::all(255));
    const cv::UMatmeta wide = makeFrame(white, fourcc::bgr, FrameType::color, 7, 8);
    const cv::UMatmeta boxed = wide.cropCenterResize({256, 160}, true);
    const cv::Mat pixels = pixelsOf(boxed);
    ASSERT_EQ(pixels.size(), cv::Size(256, 160));
    EXPECT_EQ(cv::norm(pixels.rowRange(0, 8), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(pixels.rowRange(152, 160), cv::NORM_INF), 0);
    // 144 rows x 256 columns x 3 channels; reshape(1) counts each channel on its own.
    EXPECT_EQ(cv::countNonZero(pixels.rowRange(8, 152).reshape(1) == 255), 144 * 256 * 3);
    EXPECT_EQ(boxed.format, fourcc::bgr);
    EXPECT_EQ(boxed.sequence.count(), 7);

    // A 640x400 picture has the target's aspect, yet its letterbox leaves column 255 black and
    // columns 0 to 254 white.
    const cv::UMatmeta narrow = makeFrame(cv::Mat(400, 640, CV_8UC1, cv::Scalar(255)), fourcc::grey);
    const cv::Mat narrowPixels = pixelsOf(narrow.cropCenterResize({256, 160}, true));
    EXPECT_EQ(cv::norm(narrowPixels.col(255), cv::NORM_INF), 0);
    EXPECT_EQ(cv::countNonZero(narrowPixels.colRange(0, 255)), 255 * 160);
}

TEST(ImageOperations, AnEmptyFrameIsNotCroppedNorChecked)
{
    // An empty image with a format that other geometry refuses: the result comes back empty,
    // keeping that format, and nothing is thrown.
    cv::UMatmeta empty;
    empty.format = fourcc::uyvy;
    const cv::UMatmeta result = empty.cropCenterResize({256, 160}, false);
    EXPECT_TRUE(result.image.empty());
    EXPECT_EQ(result.format, fourcc::uyvy);
}

TEST(ImageOperations, GeometryNeedsAPackedFormat)
{
    // Each geometry call has its own exception type and text; cropCenterResize names the format in
    // its message.
    for (const auto& format : {fourcc::uyvy, fourcc::nv12, fourcc::jpeg, fourcc::nchw}) {
        SCOPED_TRACE(fmt::format("{}", format));
        const cv::UMatmeta frame = makeFrame(cv::Mat(6, 4, CV_8UC2), format);
        expectError<std::domain_error>([&] { frame.resize({2, 2}); }, "resize unpacked fourcc not supported");
        expectError<std::domain_error>([&] { frame.crop({0, 0, 2, 2}); }, "crop of unpacked fourcc not supported");
        expectError<std::domain_error>([&] { frame.rotate(0); }, "rotate of unpacked fourcc not supported");
        expectError<std::runtime_error>([&] { frame.cropCenterResize({2, 2}, true); },
                                        fmt::format("unsupported cropCenterResize({})", format));
    }
}

// A mirrored NV12 picture puts its chroma plane on top and a mirrored JPEG stream no longer
// decodes: flipping refuses them, and every format the other geometry refuses, but UYVY,
// whose macro-pixels it mirrors whole.
TEST(ImageOperations, FlippingNeedsAPackedFormatOrUyvy)
{
    // Planar, compressed, YUY2, tensor and unset formats are refused for every flip code:
    // vertical, horizontal and both.
    for (const auto& format : {fourcc::nv12, fourcc::nv21, fourcc::i420, fourcc::jpeg, fourcc::mjpg, fourcc::yuy2,
                               fourcc::rgbp, fourcc::nchw, fourcc::none}) {
        SCOPED_TRACE(fmt::format("{}", format));
        const cv::UMatmeta frame = makeFrame(cv::Mat(6, 4, CV_8UC1, cv::Scalar(1)), format);
        for (int code : {1, 0, -1})
            expectError<std::domain_error>([&] { frame.flip(code); }, "flip of unpacked fourcc not supported");
    }
    // These formats are accepted even on a two-channel image, so the check goes by format alone.
    for (const auto& format : {fourcc::uyvy, fourcc::grey, fourcc::rgb, fourcc::z16})
        EXPECT_NO_THROW(makeFrame(cv::Mat(6, 4, CV_8UC2, cv::Scalar(1)), format).flip(1)) << fmt::format("{}", format);
}

TEST(ImageOperations, TargetSizesMustBePositive)
{
    const cv::UMatmeta frame = makeFrame(cv::Mat(4, 4, CV_8UC3), fourcc::rgb);
    // A zero or negative width or height is refused in both cropCenterResize modes and by resize.
    for (SizeBase<int> size : {SizeBase<int>{0, 160}, SizeBase<int>{256, 0}, SizeBase<int>{-1, 5}}) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        for (bool pad : {false, true})
            EXPECT_THROW(frame.cropCenterResize(size, pad), std::invalid_argument);
        EXPECT_THROW(frame.resize(size), std::invalid_argument);
    }
}

TEST(ImageOperations, ResizeAndCrop)
{
    // Sixteen-bit depth keeps its type and a constant value through a resize to half size.
    const cv::Mat depth(400, 640, CV_16UC1, cv::Scalar(1000));
    const cv::UMatmeta frame = makeFrame(depth, fourcc::z16, FrameType::depth, 5, 6);
    const cv::UMatmeta resized = frame.resize({320, 200});
    EXPECT_EQ(resized.image.size(), cv::Size(320, 200));
    EXPECT_EQ(resized.image.type(), CV_16UC1);
    EXPECT_EQ(pixelsOf(resized).at<std::uint16_t>(100, 100), 1000);
    EXPECT_EQ(resized.frameType, FrameType::depth);

    const cv::UMatmeta cropped = frame.crop({10, 20, 30, 40});
    EXPECT_EQ(cropped.image.size(), cv::Size(30, 40));
    // The crop and the frame share one UMat allocation, so writing to either shows in the other.
    EXPECT_EQ(cropped.image.u, frame.image.u) << "a crop is a view";
    EXPECT_EQ(cropped.format, fourcc::z16);
    // A crop that leaves the picture is refused in the picture's terms, with both sizes.
    const std::pair<cv::Rect, const char*> outside[] = {
        {{630, 0, 20, 20}, "crop 20x20 at (630, 0) lies outside the 640x400 picture"},
        {{0, 390, 20, 20}, "crop 20x20 at (0, 390) lies outside the 640x400 picture"},
        {{-1, 0, 20, 20}, "crop 20x20 at (-1, 0) lies outside the 640x400 picture"},
        {{10, 10, -5, 20}, "crop -5x20 at (10, 10) lies outside the 640x400 picture"},
        {{2147483647, 0, 1, 1}, "crop 1x1 at (2147483647, 0) lies outside the 640x400 picture"},
    };
    // The last case has x plus width past the int range and must still be refused with the same
    // wording.
    for (const auto& [region, text] : outside)
        kx::test::expectError<std::out_of_range>([&] { frame.crop(region); }, text);
    // A crop equal to the whole picture is the largest accepted.
    EXPECT_EQ(frame.crop({0, 0, 640, 400}).image.size(), cv::Size(640, 400)) << "the whole picture is inside";
}

TEST(ImageOperations, ACropKeepsTheSourceOfItsPixelsAlive)
{
    kx::test::registerFakeSource();
    auto source = kx::test::makeSource(cv::Mat(4, 4, CV_8UC1, cv::Scalar(5)), fourcc::grey);
    // Watches the source's lifetime without holding it.
    const std::weak_ptr<kx::test::FakeSource> watch = source;
    auto frame = std::make_unique<cv::UMatmeta>(std::move(source));
    const cv::UMatmeta cropped = frame->crop({1, 1, 2, 2});
    // With the frame gone, only the crop can still hold the source, so it must keep a reference.
    frame.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(pixelsOf(cropped).at<uchar>(1, 1), 5);
}

TEST(ImageOperations, RotationTurnsClockwise)
{
    const cv::Mat grid = (cv::Mat_<uchar>(2, 3) << 1, 2, 3, /**/ 4, 5, 6);
    const cv::UMatmeta frame = makeFrame(grid, fourcc::grey, FrameType::ir, 1, 2);
    // Clockwise quarter turn of the 2x3 grid: the bottom row becomes the first column, so row 0
    // reads 4, 1.
    const cv::Mat quarter = (cv::Mat_<uchar>(3, 2) << 4, 1, /**/ 5, 2, /**/ 6, 3);
    const cv::Mat half = (cv::Mat_<uchar>(2, 3) << 6, 5, 4, /**/ 3, 2, 1);
    const cv::Mat threeQuarters = (cv::Mat_<uchar>(3, 2) << 3, 6, /**/ 2, 5, /**/ 1, 4);
    for (const auto& [angle, expected] :
         {std::pair{90, quarter}, std::pair{180, half}, std::pair{270, threeQuarters}}) {
        SCOPED_TRACE(angle);
        const cv::UMatmeta turned = frame.rotate(angle);
        const cv::Mat pixels = pixelsOf(turned);
        ASSERT_EQ(pixels.size(), expected.size());
        EXPECT_EQ(cv::norm(pixels, expected, cv::NORM_INF), 0);
        EXPECT_EQ(turned.frameType, FrameType::ir);
        EXPECT_EQ(turned.time.count(), 2);
    }
    // Angle 0 returns the frame's own allocation rather than a copy.
    EXPECT_EQ(frame.rotate(0).image.u, frame.image.u);
    // A 90 degree turn swaps width and height: 640x400 becomes 400x640.
    EXPECT_EQ(makeFrame(cv::Mat(400, 640, CV_8UC3), fourcc::bgr).rotate(90).image.size(), cv::Size(400, 640));
    expectError<std::invalid_argument>([&] { frame.rotate(45); }, "rotate angle must be 0, 90, 180, or 270");
}

TEST(ImageOperations, ArithmeticWithAScalarKeepsTheDepth)
{
    const cv::Mat pixels(1, 2, CV_8UC3, cv::Scalar(250, 100, 7));
    const cv::UMatmeta bytes = makeFrame(pixels, fourcc::bgr, FrameType::color, 9, 10);
    // 250 + 10 saturates at 255, and 100 - 200 clamps to 0.
    EXPECT_EQ(pixelsOf(bytes.add(cv::Scalar(10, 10, 10))).at<cv::Vec3b>(0, 1), cv::Vec3b(255, 110, 17));
    EXPECT_EQ(pixelsOf(bytes.subtract(cv::Scalar(1, 200, 3))).at<cv::Vec3b>(0, 0), cv::Vec3b(249, 0, 4));
    // The scale multiplies too: 100 x 0.5 x 0.5 = 25, and 7 x 3 x 0.5 = 10.5 becomes 10.
    EXPECT_EQ(pixelsOf(bytes.multiply(cv::Scalar(2, 0.5, 3), 0.5)).at<cv::Vec3b>(0, 0), cv::Vec3b(250, 25, 10));
    // Computed as scale x pixel / scalar: 2 x 250 / 2 = 250, 2 x 100 / 4 = 50, 2 x 7 / 7 = 2.
    EXPECT_EQ(pixelsOf(bytes.divide(cv::Scalar(2, 4, 7), 2)).at<cv::Vec3b>(0, 0), cv::Vec3b(250, 50, 2));
    const cv::UMatmeta sum = bytes.add(cv::Scalar(1, 1, 1));
    EXPECT_EQ(sum.format, fourcc::bgr);
    EXPECT_EQ(sum.sequence.count(), 9);

    // A planar tensor is one channel of four dimensions: value 0 applies everywhere.
    const int sizes[] = {1, 3, 2, 2};
    cv::UMatmeta tensor;
    tensor.image = cv::UMat(4, sizes, CV_32FC1, cv::Scalar(0.5));
    tensor.format = fourcc::nchw;
    // 0.5 - 0.25 = 0.25 everywhere; the 9s would only reach channels the tensor does not have.
    const cv::Mat shifted = pixelsOf(tensor.subtract(cv::Scalar(0.25, 9, 9)));
    EXPECT_EQ(shifted.dims, 4);
    EXPECT_EQ(shifted.type(), CV_32FC1);
    // Element n=0, c=2, h=1, w=1, the last channel, which shows that value 0 reached past the
    // first plane.
    EXPECT_FLOAT_EQ(shifted.ptr<float>(0, 2, 1)[1], 0.25f);
}

} // namespace
