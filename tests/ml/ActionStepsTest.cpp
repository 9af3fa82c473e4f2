// Programs run on small real frames, each result checked against the same work done with
// plain image-library calls.
#include "ml/Actions.h"

#include "media/FakeDecoder.h"
#include "media/FakeSource.h"
#include "media/ImageGeometry.h"
#include "media/Transcoder.h"
#include "Programs.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kx::applyActions;
using kx::parseActions;
using kx::media::FrameType;
using kx::test::describeProgram;
using kx::test::makeFrame;
using kx::test::noisePicture;
using kx::test::pixelsOf;
using kx::test::program;
using Values = std::vector<kx::ActionToken>;
namespace fourcc = kx::media::fourcc;

// The conversions of a pipeline without a hardware decoder.
const kx::media::Transcoder& software()
{
    // A function-local static, so one transcoder is built on first use and serves every test; it
    // is given no decoder, unlike the one built around the fake decoder below.
    static const kx::media::Transcoder transcoder;
    return transcoder;
}

cv::UMatmeta run(const Values& values, const cv::UMatmeta& frame)
{
    // The list is parsed again on every call, and any exception from parsing or from a step
    // reaches the test, which is how the EXPECT_THROW cases observe refusals.
    return applyActions(parseActions(values), frame, software());
}

// Largest difference of two images of the same size and channels, compared as doubles.
double difference(const cv::Mat& actual, const cv::Mat& expected)
{
    // A size or channel mismatch answers infinity, so any EXPECT_LE or EXPECT_EQ against a finite
    // bound fails instead of cv::norm rejecting mismatched inputs.
    if (actual.size() != expected.size() || actual.channels() != expected.channels())
        return std::numeric_limits<double>::infinity();
    cv::Mat a;
    cv::Mat b;
    // Converting both to doubles lets images of different depths be compared, such as an 8-bit
    // reference against a 32-bit integer result, and keeps the subtraction from saturating.
    actual.convertTo(a, CV_64F);
    expected.convertTo(b, CV_64F);
    // NORM_INF gives the largest absolute element difference over all channels: 0 means identical
    // values, and 1 allows for rounding in a resize.
    return cv::norm(a, b, cv::NORM_INF);
}

cv::Mat resized(const cv::Mat& source, cv::Size size)
{
    cv::Mat result;
    // Bilinear interpolation is the reference the resize steps are held to, within a difference of
    // 1.
    cv::resize(source, result, size, 0, 0, cv::INTER_LINEAR);
    return result;
}

cv::Mat converted(const cv::Mat& source, int code)
{
    cv::Mat result;
    cv::cvtColor(source, result, code);
    return result;
}

// Plane c of a 1 x C x H x W tensor.
cv::Mat plane(const cv::Mat& tensor, int c)
{
    // Builds an H x W header over the data of plane c without copying, because ptr(0, c) points at
    // that plane's first element and the planes of a 1 x C x H x W tensor lie one after another;
    // the view must not outlive the tensor.
    return {tensor.size[2], tensor.size[3], tensor.type(), const_cast<uchar*>(tensor.ptr(0, c))};
}

class ActionSteps : public ::testing::Test {
protected:
    // A 640 x 400 three-channel byte noise image; its aspect ratio of 1.6 equals that of 256 x
    // 160, yet the fill-crop still trims a pixel.
    const cv::Mat picture = noisePicture({640, 400}, CV_8UC3);
    // The frame carries format bgr, frame type color, sequence 11 and time 12, which the tests
    // check survive the steps.
    const cv::UMatmeta frame = makeFrame(picture, fourcc::bgr, FrameType::color, 11, 12);

    // Comparing the frame's pixels with the picture after a run catches any step that wrote into
    // the buffer it was given.
    void expectUntouched() const { EXPECT_EQ(difference(pixelsOf(frame), picture), 0) << "the source changed"; }
};

TEST_F(ActionSteps, TheBodyTrackingListMakesThePlanarInt32Tensor)
{
    // Seven steps are written but four are parsed, because the resize is taken up by the crop
    // before it rather than standing alone.
    const kx::ActionList list = parseActions(program("rgb", "centercrop", "resize", 256, 160, "int32", "nchw"));
    ASSERT_EQ(list.size(), 4u);

    // Step by step: colour order, fill-crop (the centre carries half a pixel, so row 0 and
    // the outer columns go), element type, layout.
    const cv::Mat rgb = converted(picture, cv::COLOR_BGR2RGB);
    // Rect(1, 1, 638, 399) drops row 0 and columns 0 and 639, and the rest is scaled to 256 x 160,
    // as the combined crop step does.
    const cv::Mat cropped = resized(rgb(cv::Rect(1, 1, 638, 399)), {256, 160});
    cv::Mat integers;
    // The three channels are kept, so integers is CV_32SC3, matching the type the third step must
    // produce.
    cropped.convertTo(integers, CV_32S);

    cv::UMatmeta current = frame;
    // Each step takes a frame and a transcoder and returns a new frame, so running them one at a
    // time lets each intermediate result be checked.
    current = list[0](current, software());
    EXPECT_EQ(current.format, fourcc::rgb);
    EXPECT_EQ(difference(pixelsOf(current), rgb), 0);
    current = list[1](current, software());
    // The colour step must match exactly, while the crop and resize may differ by 1 from
    // interpolation rounding.
    EXPECT_LE(difference(pixelsOf(current), cropped), 1);
    current = list[2](current, software());
    EXPECT_EQ(current.image.type(), CV_32SC3);
    EXPECT_EQ(current.format, fourcc::rgb);
    current = list[3](current, software());
    // Here only the format of the layout step is checked; the tensor's shape is checked below on a
    // full run.
    EXPECT_EQ(current.format, fourcc::nchw);

    // Running the whole list again from the untouched frame must give the same tensor as the
    // step-by-step chain.
    const cv::UMatmeta tensor = applyActions(list, frame, software());
    const cv::Mat values = pixelsOf(tensor);
    ASSERT_EQ(values.dims, 4);
    // The shape is N 1, C 3, H 160, W 256, with height before width, the reverse of the order
    // cv::Size uses.
    EXPECT_EQ(std::vector<int>(values.size.p, values.size.p + 4), (std::vector<int>{1, 3, 160, 256}));
    // The channels moved into the second dimension, so each element is single-channel.
    ASSERT_EQ(values.type(), CV_32SC1);
    std::vector<cv::Mat> channels;
    // Splitting the interleaved reference gives one 160 x 256 plane per channel, to be compared
    // with each tensor plane.
    cv::split(integers, channels);
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(difference(plane(values, c), channels[static_cast<std::size_t>(c)]), 1) << "plane " << c;
    EXPECT_EQ(tensor.frameType, FrameType::color);
    EXPECT_EQ(tensor.sequence.count(), 11);
    EXPECT_EQ(tensor.time.count(), 12);
    expectUntouched();
}

TEST_F(ActionSteps, EveryWayOfWritingASizeResizesAlike)
{
    // One reference serves every spelling of the size.
    const cv::Mat expected = resized(picture, {256, 160});
    // The size is written as text with an x, * or colon separator, as two integers, or with a
    // double width; text after the size in the last spelling is accepted.
    for (const Values& values : {program("resize", "256x160"), program("resize", 256, 160),
                                 program("resize", 256.0, 160), program("resize", "256*160"),
                                 program("resize", "256:160 as wide as the model")}) {
        SCOPED_TRACE(describeProgram(values));
        const cv::UMatmeta result = run(values, frame);
        EXPECT_LE(difference(pixelsOf(result), expected), 1);
        EXPECT_EQ(result.format, fourcc::bgr);
    }
    // Sizes the resize cannot make are refused when it runs.
    EXPECT_THROW(run(program("resize", 0, 160), frame), std::invalid_argument);
    // A negative size written as text is refused, just like a zero written as a number.
    EXPECT_THROW(run(program("resize", "-5x-5"), frame), std::invalid_argument);
}

TEST_F(ActionSteps, CropsWaitForTheSizeOfTheNextResize)
{
    // Each case gives a program, the number of steps it parses into, and an expected image built
    // only when it is needed.
    struct Case {
        Values program;
        std::size_t steps;
        std::function<cv::Mat()> expected;
    };
    // The reference letterbox is a zeroed canvas of the target size, with the source scaled into
    // the rectangle that letterboxRect chooses, so everything outside it stays zero.
    const auto letterbox = [](const cv::Mat& source, cv::Size size) {
        cv::Mat result(size, source.type(), cv::Scalar::all(0));
        const cv::Rect inside = kx::media::letterboxRect(source.size(), {size.width, size.height});
        // The ROI header shares result's data and already has the target size and type, so the
        // resize writes straight into the canvas.
        cv::resize(source, result(inside), inside.size(), 0, 0, cv::INTER_LINEAR);
        return result;
    };
    // Where a conversion or rotation is written between the crop and the resize, there are two
    // steps: the crop still takes the resize's size and runs first, and the middle step runs
    // afterwards. A box and a resize with nothing between them make one step.
    const Case cases[] = {
        // Kept in its place: the fill-crop runs before the conversion written after it.
        {program("centercrop", "float32", "resize", 256, 160), 2,
         [&] {
             cv::Mat floats;
             resized(picture(cv::Rect(1, 1, 638, 399)), {256, 160}).convertTo(floats, CV_32F);
             return floats;
         }},
        {program("centercrop", "rotate", 90, "resize", 256, 160), 2,
         [&] {
             cv::Mat turned;
             // The turn comes after the combined crop and resize, so the expected image is 160 x
             // 256.
             cv::rotate(resized(picture(cv::Rect(1, 1, 638, 399)), {256, 160}), turned, cv::ROTATE_90_CLOCKWISE);
             return turned;
         }},
        // The box first, then a fill-crop of what it holds: 100 x 100 to 256 x 160 keeps
        // (1, 20, 99, 62) of it.
        {program("centercrop", "xywh", 10, 10, 100, 100, "resize", 256, 160), 1,
         [&] { return resized(picture(cv::Rect(11, 30, 99, 62)), {256, 160}); }},
        {program("centercrop", "cxywh", 320, 200, 21, 21, "resize", "21x21"), 1,
         [&] { return resized(picture(cv::Rect(310, 190, 21, 21))(kx::media::fillCropRect({21, 21}, {21, 21})),
                              {21, 21}); }},
        {program("padcrop", "resize", 256, 160), 1, [&] { return letterbox(picture, {256, 160}); }},
        {program("padcrop", "xyxy", 100, 50, 300, 150, "resize", 100, 100), 1,
         [&] { return letterbox(picture(cv::Rect(100, 50, 200, 100)), {100, 100}); }},
        // An unknown format leaves the box out.
        {program("padcrop", "corners", 1, 2, 3, 4, "resize", 64, 64), 1,
         [&] { return letterbox(picture, {64, 64}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describeProgram(c.program));
        const kx::ActionList list = parseActions(c.program);
        // The count shows whether the crop and the resize became one step.
        EXPECT_EQ(list.size(), c.steps);
        const cv::UMatmeta result = applyActions(list, frame, software());
        EXPECT_LE(difference(pixelsOf(result), c.expected()), 1);
        // Format and sequence survive every crop, whatever box format is written.
        EXPECT_EQ(result.format, fourcc::bgr);
        EXPECT_EQ(result.sequence.count(), 11);
    }
    // The letterbox of 640 x 400 into 256 x 160 leaves the last column empty.
    const cv::Mat boxed = pixelsOf(run(program("padcrop", "resize", 256, 160), frame));
    EXPECT_EQ(cv::norm(boxed.col(255), cv::NORM_INF), 0);
    expectUntouched();
}

TEST_F(ActionSteps, CropsAreViewsOfTheirBox)
{
    struct Case {
        Values program;
        cv::Rect box;
    };
    // The corners of xyxy may come in either order: (10, 10, 0, 0) gives the 10 x 10 box at the
    // origin. A cxywh box of width 21 or width 20 centred at 50 starts at 40 in both cases.
    const Case cases[] = {
        {program("crop", "xyxy", 10, 10, 0, 0), {0, 0, 10, 10}},
        {program("crop", "xyxy", 30, 40, 10, 20), {10, 20, 20, 20}},
        {program("crop", "cxywh", 50, 50, 21, 21), {40, 40, 21, 21}},
        {program("crop", "cxywh", 50, 50, 20, 21), {40, 40, 20, 21}},
        {program("crop", "xywh", 5, 6, 7, 8), {5, 6, 7, 8}},
        {program("crop", "xywh", "600x380", "40x20"), {600, 380, 40, 20}},
        {program("crop", "xywh", 5.0, 6, 7, 8.0), {5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describeProgram(c.program));
        const cv::UMatmeta result = run(c.program, frame);
        // The result must equal, exactly, a view of the same box of the picture.
        EXPECT_EQ(difference(pixelsOf(result), picture(c.box)), 0);
        // Equal UMatData pointers show that the result is a region of the frame's buffer, not a
        // copy.
        EXPECT_EQ(result.image.u, frame.image.u) << "a crop shares the frame's pixels";
        EXPECT_EQ(result.format, fourcc::bgr);
    }
    // A box beyond the image is refused as the crop refuses it, as is an unpacked format.
    kx::test::expectError<std::out_of_range>([&] { run(program("crop", "xywh", 630, 0, 20, 10), frame); },
                                             "crop 20x10 at (630, 0) lies outside the 640x400 picture");
    // A negative x is refused with the same message form as the box at x 630, whose 20 columns
    // pass the 640-pixel width.
    kx::test::expectError<std::out_of_range>([&] { run(program("crop", "xywh", -1, 0, 20, 10), frame); },
                                             "crop 20x10 at (-1, 0) lies outside the 640x400 picture");
    // A 4 x 4 two-channel frame tagged uyvy: the 2 x 2 box fits inside it, but the crop is still
    // refused because of the format.
    const cv::UMatmeta uyvy = makeFrame(cv::Mat(4, 4, CV_8UC2, cv::Scalar::all(0)), fourcc::uyvy);
    kx::test::expectError<std::domain_error>([&] { run(program("crop", "xywh", 0, 0, 2, 2), uyvy); },
                                             "crop of unpacked fourcc not supported");
}

TEST_F(ActionSteps, ArithmeticTakesOneNumberPerChannel)
{
    // A float source checks the arithmetic where byte saturation cannot hide a wrong value.
    const cv::Mat floats = noisePicture({32, 20}, CV_32FC3);
    struct Case {
        Values program;
        const cv::Mat* source;
        std::function<void(const cv::Mat&, cv::Mat&)> expected;
    };
    // Each case gives the OpenCV call with the same scalar as its reference; four numbers applied
    // to a three-channel image leave the fourth unused, as cv::add does.
    const Case cases[] = {
        {program("add", 1, 2, 3, 4), &picture,
         [](const cv::Mat& s, cv::Mat& r) { cv::add(s, cv::Scalar(1, 2, 3, 4), r); }},
        {program("add", "1x2", "3x4"), &picture,
         [](const cv::Mat& s, cv::Mat& r) { cv::add(s, cv::Scalar(1, 2, 3, 4), r); }},
        {program("sub", 10, 20.5, 30), &picture,
         [](const cv::Mat& s, cv::Mat& r) { cv::subtract(s, cv::Scalar(10, 20.5, 30), r); }},
        // One number: the other channels are multiplied by the missing zeros.
        {program("mul", 2), &picture, [](const cv::Mat& s, cv::Mat& r) { cv::multiply(s, cv::Scalar(2, 0, 0), r); }},
        {program("div", 2, 4, 8), &picture,
         [](const cv::Mat& s, cv::Mat& r) { cv::divide(s, cv::Scalar(2, 4, 8), r); }},
        {program("mul", 0.5, 1, -2), &floats,
         [](const cv::Mat& s, cv::Mat& r) { cv::multiply(s, cv::Scalar(0.5, 1, -2), r); }},
        {program("sub", 0.25), &floats, [](const cv::Mat& s, cv::Mat& r) { cv::subtract(s, cv::Scalar(0.25), r); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describeProgram(c.program));
        // Each source is tagged rgb with sequence 3 and time 4, and the test checks that the
        // format survives the arithmetic.
        const cv::UMatmeta source = makeFrame(*c.source, fourcc::rgb, FrameType::color, 3, 4);
        cv::Mat expected;
        c.expected(*c.source, expected);
        const cv::UMatmeta result = run(c.program, source);
        // The element type stays the source's, so byte results saturate rather than widen.
        EXPECT_EQ(result.image.type(), c.source->type());
        // The match must be exact, so byte results round and saturate just as the reference's do.
        EXPECT_EQ(difference(pixelsOf(result), expected), 0);
        EXPECT_EQ(result.format, fourcc::rgb);
    }
    // A single factor on the BGR frame zeroes its second and third channels, as the one-number mul
    // case predicts.
    const cv::Mat doubled = pixelsOf(run(program("mul", 2), frame));
    std::vector<cv::Mat> channels;
    cv::split(doubled, channels);
    EXPECT_EQ(cv::countNonZero(channels[1]) + cv::countNonZero(channels[2]), 0);
    expectUntouched();
}

TEST_F(ActionSteps, ElementTypesKeepTheFormat)
{
    cv::Mat unit;
    // A float copy of the picture with values in [0, 1], used as the source for the conversions
    // back to bytes.
    picture.convertTo(unit, CV_32F, 1.0 / 255);
    struct Case {
        Values program;
        const cv::Mat* source;
        int depth;
        double scale;
    };
    // norm scales by 1/255 from bytes to floats and by 255 from floats to bytes; without it,
    // values are only converted, and char acts as uint8.
    const Case cases[] = {
        {program("int8"), &picture, CV_8S, 1},
        {program("int16"), &picture, CV_16S, 1},
        {program("uint16"), &picture, CV_16U, 1},
        {program("int32"), &picture, CV_32S, 1},
        {program("float16"), &picture, CV_16F, 1},
        {program("float16", "norm"), &picture, CV_16F, 1.0 / 255},
        {program("float32"), &picture, CV_32F, 1},
        {program("float32", "norm"), &picture, CV_32F, 1.0 / 255},
        {program("float64", "norm"), &picture, CV_64F, 1.0 / 255},
        {program("uint8"), &unit, CV_8U, 1},
        {program("uint8", "norm"), &unit, CV_8U, 255},
        {program("char", "norm"), &unit, CV_8U, 255},
        {program("int16", "uint8", "norm"), &picture, CV_8U, 1}, // normalising only between bytes and floats
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describeProgram(c.program));
        // Frame type ir, sequence 5 and time 6 are what each conversion must carry through.
        const cv::UMatmeta result = run(c.program, makeFrame(*c.source, fourcc::bgr, FrameType::ir, 5, 6));
        cv::Mat expected;
        // convertTo with the case's depth and scale is the reference, including its rounding and
        // saturation.
        c.source->convertTo(expected, c.depth, c.scale);
        EXPECT_EQ(result.image.depth(), c.depth);
        EXPECT_EQ(difference(pixelsOf(result), expected), 0);
        EXPECT_EQ(result.format, fourcc::bgr);
        EXPECT_EQ(result.frameType, FrameType::ir);
        EXPECT_EQ(result.sequence.count(), 5);
    }
}

TEST_F(ActionSteps, LayoutsChangeTheFormatAndKeepTheDepth)
{
    struct Case {
        const char* action;
        kx::media::FourCC format;
        int code; // the colour conversion that gives the same pixels; -1 for none
    };
    // bgr from a bgr frame changes nothing, so its reference is the picture itself.
    const Case cases[] = {
        {"rgb", fourcc::rgb, cv::COLOR_BGR2RGB},   {"rgba", fourcc::rgba, cv::COLOR_BGR2RGBA},
        {"bgra", fourcc::bgra, cv::COLOR_BGR2BGRA}, {"grey", fourcc::grey, cv::COLOR_BGR2GRAY},
        {"bgr", fourcc::bgr, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        const cv::UMatmeta result = run(program(c.action), frame);
        EXPECT_EQ(result.format, c.format);
        EXPECT_EQ(difference(pixelsOf(result), c.code < 0 ? picture : converted(picture, c.code)), 0);
    }

    // No colour-conversion code gives alpha-first order, so argb is checked by its type and one
    // sample pixel instead of a whole reference image.
    const cv::UMatmeta argb = run(program("argb"), frame);
    EXPECT_EQ(argb.format, fourcc::argb);
    const cv::Mat argbPixels = pixelsOf(argb);
    ASSERT_EQ(argbPixels.type(), CV_8UC4);
    EXPECT_EQ(argbPixels.at<cv::Vec4b>(7, 9)[1], picture.at<cv::Vec3b>(7, 9)[2]); // red after alpha

    // The second name of the chroma-interleaved format gives the same frame.
    const cv::UMatmeta uyvy = run(program("uyvy"), frame);
    // The reference is the uyvy run of the same frame, not a cvtColor result.
    const cv::UMatmeta ycbcr = run(program("ycbcr"), frame);
    EXPECT_EQ(ycbcr.format, fourcc::uyvy);
    EXPECT_EQ(difference(pixelsOf(ycbcr), pixelsOf(uyvy)), 0);

    // Planes in the frame's channel order, elements of the frame's depth.
    const cv::Mat planes = pixelsOf(run(program("float32", "nchw"), frame));
    ASSERT_EQ(planes.dims, 4);
    // CV_32FC1, because the channels became the tensor's second dimension.
    EXPECT_EQ(planes.type(), CV_32FC1);
    std::vector<cv::Mat> channels;
    cv::split(picture, channels);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(difference(plane(planes, c), channels[static_cast<std::size_t>(c)]), 0) << "plane " << c;

    // No conversion leads to the interleaved tensor layout.
    kx::test::expectError<std::invalid_argument>(
        [&] { run(program("nhwc"), frame); },
        "invalid transcode bgr -> nhwc; bgr converts to argb, bgra, grey, nchw, rgb, rgba, uyvy");
    // After rgba, only nchw can be reached, so rgba followed by rgb fails at the second step, and
    // the message lists the reachable formats.
    kx::test::expectError<std::invalid_argument>([&] { run(program("rgba", "rgb"), frame); },
                                                 "invalid transcode rgba -> rgb; rgba converts to nchw");
}

TEST_F(ActionSteps, FlipsAndQuarterTurns)
{
    struct Case {
        Values program;
        std::function<cv::Mat()> expected;
    };
    // A cv::flip code of 1 mirrors left to right, 0 mirrors top to bottom, and -1 does both.
    const auto flipped = [&](int code) {
        cv::Mat result;
        cv::flip(picture, result, code);
        return result;
    };
    const auto rotated = [&](int code) {
        cv::Mat result;
        cv::rotate(picture, result, code);
        return result;
    };
    // 89.6 and 90 both give a clockwise quarter turn, 269.6 gives a counter-clockwise one, and
    // -0.3 leaves the picture as it is; the numbers after 269.6 are not used.
    const Case cases[] = {
        {program("flipx"), [&] { return flipped(1); }},
        {program("flipy"), [&] { return flipped(0); }},
        {program("flipx", "flipy"), [&] { return flipped(-1); }},
        {program("rotate", 89.6), [&] { return rotated(cv::ROTATE_90_CLOCKWISE); }},
        {program("rotate", 90), [&] { return rotated(cv::ROTATE_90_CLOCKWISE); }},
        {program("rotate", 180), [&] { return rotated(cv::ROTATE_180); }},
        {program("rotate", 269.6, 1, 2, 3), [&] { return rotated(cv::ROTATE_90_COUNTERCLOCKWISE); }},
        {program("rotate", -0.3), [&] { return picture; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describeProgram(c.program));
        const cv::UMatmeta result = run(c.program, frame);
        EXPECT_EQ(difference(pixelsOf(result), c.expected()), 0);
        EXPECT_EQ(result.sequence.count(), 11);
    }
    // Angles that are no quarter turn after rounding are the rotation's to refuse, however
    // large.
    for (const Values& values : {program("rotate", -90), program("rotate", 45), program("rotate", 89.5),
                                 program("rotate", 1e300), program("rotate", -1e300),
                                 program("rotate", -std::numeric_limits<double>::infinity())}) {
        // -90 is refused even though it equals 270 modulo 360, and 89.5 is refused although 89.6
        // passes, as are the huge and infinite angles.
        SCOPED_TRACE(describeProgram(values));
        kx::test::expectError<std::invalid_argument>([&] { run(values, frame); },
                                                     "rotate angle must be 0, 90, 180, or 270");
    }
    expectUntouched();
}

TEST_F(ActionSteps, StepsRunInTheirOrder)
{
    // A 2 x 2 rgb frame at 250 in every channel, close enough to 255 that adding 10 saturates.
    const cv::UMatmeta bright = makeFrame(cv::Mat(2, 2, CV_8UC3, cv::Scalar::all(250)), fourcc::rgb);
    // Saturation shows the order: 250 + 10 stops at 255.
    EXPECT_EQ(pixelsOf(run(program("add", 10, 10, 10, "sub", 10, 10, 10), bright)).at<cv::Vec3b>(1, 1),
              cv::Vec3b::all(245));
    // Subtracting first gives 240, and adding back restores 250 without reaching the limit.
    EXPECT_EQ(pixelsOf(run(program("sub", 10, 10, 10, "add", 10, 10, 10), bright)).at<cv::Vec3b>(1, 1),
              cv::Vec3b::all(250));
}

TEST_F(ActionSteps, AnEmptyListPassesTheFrameThrough)
{
    // An empty program parses to an empty list, and applying it returns a frame that shares the
    // buffer and keeps format, type, sequence and time.
    const cv::UMatmeta result = applyActions(parseActions({}), frame, software());
    EXPECT_EQ(result.image.u, frame.image.u);
    EXPECT_EQ(result.format, fourcc::bgr);
    EXPECT_EQ(result.frameType, FrameType::color);
    EXPECT_EQ(result.sequence.count(), 11);
    EXPECT_EQ(result.time.count(), 12);
}

// The conversions go through the transcoder the steps are given: with a hardware decoder,
// a JPEG frame is decoded by it (a fake, whose picture is R 200, G 100, B 30).
TEST_F(ActionSteps, ConversionsGoThroughTheTranscoderTheyAreGiven)
{
    kx::test::FakeDecoder decoder;
    // This transcoder is built around the fake decoder, so JPEG frames are decoded through it.
    const kx::media::Transcoder hardware(&decoder);
    const cv::UMatmeta jpeg =
        makeFrame(cv::Mat(1, 16, CV_8UC1, cv::Scalar(0xFF)), fourcc::jpeg, FrameType::color, 11, 12);
    const cv::UMatmeta result = applyActions(parseActions(program("rgb", "float32")), jpeg, hardware);
    // One decode serves the whole list, because the float32 step works on the rgb result.
    EXPECT_EQ(decoder.bgraCalls, 1);
    EXPECT_EQ(result.format, fourcc::rgb);
    ASSERT_EQ(result.image.type(), CV_32FC3);
    // The fake's R 200, G 100, B 30 come back in RGB order and unscaled, because norm was not
    // given.
    EXPECT_EQ(pixelsOf(result).at<cv::Vec3f>(1, 3), cv::Vec3f(200, 100, 30));
    EXPECT_EQ(result.sequence.count(), 11);
}

TEST_F(ActionSteps, AStepWithoutAFunctionCannotRun)
{
    kx::ActionList list = parseActions(program("flipx"));
    // emplace_back appends an empty step, which throws std::bad_function_call when it is reached
    // after flipx has run.
    list.emplace_back();
    EXPECT_THROW(applyActions(list, frame, software()), std::bad_function_call);
}

} // namespace
