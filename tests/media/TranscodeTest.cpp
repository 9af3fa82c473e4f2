/*
 * Drives the software Transcoder through UMatmeta::convert and the exposed UYVY steps, checking
 * behaviour beyond the per-row table test. Pairs without a row are refused with text naming what
 * the source can become, while same-format and empty frames come back without conversion work.
 * Depth changes are traced with exact numbers for scaling and normalising, and UYVY output is held
 * both to the image library's decoder and to the studio-range formulas. The fixture registers the
 * fake source once per suite and gives every test a decoder-less Transcoder.
 */
#include "media/Transcode.h"
#include "media/Transcoder.h"
#include "media/UyvyConversions.h"

#include "support/ErrorText.h"
#include "FakeDecoder.h"
#include "FakeSource.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <string>

namespace {

using kx::media::FourCC;
using kx::media::FrameType;
using kx::test::expectError;
using kx::test::makeFrame;
using kx::test::makeSource;
using kx::test::pixelsOf;
namespace fourcc = kx::media::fourcc;

class Transcode : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the fake source is registered for every
    // test that follows.
    static void SetUpTestSuite() { kx::test::registerFakeSource(); }
    const kx::media::Transcoder software;
};

TEST_F(Transcode, PairsWithoutARowAreRefusedByName)
{
    // Six rows of width 4 are an NV12 buffer for a 4 x 4 picture; the listed targets are the nv12
    // rows of the table in alphabetical order, none of them nchw.
    const cv::UMatmeta nv12 = makeFrame(cv::Mat(6, 4, CV_8UC1), fourcc::nv12);
    // The refusal says what the source converts to.
    expectError<std::invalid_argument>(
        [&] { nv12.convert(software, fourcc::nchw); },
        "invalid transcode nv12 -> nchw; nv12 converts to argb, bgr, bgra, grey, rgb, rgba, uyvy");
    const cv::UMatmeta rgba = makeFrame(cv::Mat(2, 2, CV_8UC4), fourcc::rgba);
    expectError<std::invalid_argument>([&] { rgba.convert(software, fourcc::rgb); },
                                "invalid transcode rgba -> rgb; rgba converts to nchw");
    // A format with no rows at all gets the refusal without the "converts to" list.
    const cv::UMatmeta none = makeFrame(cv::Mat(2, 2, CV_8UC1), fourcc::none);
    expectError<std::invalid_argument>([&] { none.convert(software, fourcc::grey); },
                                "invalid transcode none -> grey");
}

TEST_F(Transcode, TheSameFormatSharesPixelsPayloadAndMetadata)
{
    // makeSource attaches a FakeSource payload and metadata, so the check below can show the same
    // frame passes through untouched.
    const cv::UMatmeta frame(makeSource(cv::Mat(2, 4, CV_8UC2, cv::Scalar(128, 16)), fourcc::uyvy,
                                        FrameType::color, 77, 88));
    const cv::UMatmeta same = frame.convert(software, fourcc::uyvy);
    // Equal UMatData handles mean the pixels were shared, not copied.
    EXPECT_EQ(same.image.u, frame.image.u);
    // any_cast throws bad_any_cast if the payload changed type; comparing the shared pointers
    // shows the very same source object was kept.
    EXPECT_EQ(std::any_cast<std::shared_ptr<kx::test::FakeSource>>(same.payload),
              std::any_cast<std::shared_ptr<kx::test::FakeSource>>(frame.payload));
    EXPECT_EQ(same.format, fourcc::uyvy);
    EXPECT_EQ(same.frameType, FrameType::color);
    EXPECT_EQ(same.sequence.count(), 77);
    EXPECT_EQ(same.time.count(), 88);
}

TEST_F(Transcode, AnEmptyFrameComesBackUnchanged)
{
    // A default frame has no image; its format and sequence are set so the result shows they were
    // returned as they were.
    cv::UMatmeta empty;
    empty.format = fourcc::nv12;
    empty.sequence = kx::media::SequenceNumber(3);
    const cv::UMatmeta result = empty.convert(software, fourcc::rgb);
    EXPECT_TRUE(result.image.empty());
    // The format stays nv12 rather than becoming rgb, because an empty image is passed back
    // without conversion.
    EXPECT_EQ(result.format, fourcc::nv12);
    EXPECT_EQ(result.sequence.count(), 3);
}

TEST_F(Transcode, DepthChangesAndNormalising)
{
    // 65535, 32896 and 1000 give 1.0, about 0.50196 and about 0.01526 once divided by 65535.
    const cv::Mat depth = (cv::Mat_<std::uint16_t>(1, 3) << 65535, 32896, 1000);
    const cv::UMatmeta z16 = makeFrame(depth, fourcc::z16, FrameType::depth, 5, 6);

    const cv::Mat unit = pixelsOf(z16.convert(software, fourcc::grey));
    EXPECT_FLOAT_EQ(unit.at<float>(0, 0), 1.0f);
    EXPECT_NEAR(unit.at<float>(0, 2), 1000.0 / 65535, 1e-7);

    // Float back to 8 bits with normalising scales by 255, rounded by the image library.
    const cv::UMatmeta bytes = z16.convert(software, fourcc::grey, CV_8U, true);
    EXPECT_EQ(bytes.image.type(), CV_8UC1);
    EXPECT_EQ(pixelsOf(bytes).at<uchar>(0, 0), 255);
    EXPECT_EQ(pixelsOf(bytes).at<uchar>(0, 1), 128);
    EXPECT_EQ(pixelsOf(bytes).at<uchar>(0, 2), 4);
    EXPECT_EQ(bytes.sequence.count(), 5);

    const cv::UMatmeta bgr = makeFrame(cv::Mat(1, 1, CV_8UC3, cv::Scalar(30, 100, 200)), fourcc::bgr);
    const cv::Mat wide = pixelsOf(bgr.convert(software, fourcc::rgb, CV_16U, true));
    // The normalise flag is set, yet the 8-bit values are carried over unscaled into 16 bits.
    EXPECT_EQ(wide.at<cv::Vec3w>(0, 0), cv::Vec3w(200, 100, 30)) << "8 to 16 bits is never scaled";
    // Normalising 8 bits into float divides by 255, so 200 becomes about 0.784.
    const cv::Mat unitRgb = pixelsOf(bgr.convert(software, fourcc::rgb, CV_32F, true));
    EXPECT_FLOAT_EQ(unitRgb.at<cv::Vec3f>(0, 0)[0], 200.0f / 255);
    // Without the normalise flag the float keeps the 8-bit value, so red stays 200.0; a depth
    // change alone also applies when source and target formats match.
    const cv::Mat plain = pixelsOf(bgr.convert(software, fourcc::bgr, CV_32F));
    EXPECT_FLOAT_EQ(plain.at<cv::Vec3f>(0, 0)[2], 200.0f);
}

// Every colour of a coarse cube, each filling one pixel pair so that sharing the chroma
// loses nothing.
cv::Mat colourPairs()
{
    // Steps of 17 from 0 give 16 levels per channel (0 to 255), so 16^3 = 4096 colours, each
    // written twice, for 8192 columns.
    cv::Mat rgb(1, 2 * 16 * 16 * 16, CV_8UC3);
    int x = 0;
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17) {
                // Each colour starts at an even column, so both pixels of a UYVY cell share it and
                // the averaged chroma equals the colour's own.
                rgb.at<cv::Vec3b>(0, x++) = cv::Vec3b(uchar(r), uchar(g), uchar(b));
                rgb.at<cv::Vec3b>(0, x++) = cv::Vec3b(uchar(r), uchar(g), uchar(b));
            }
    return rgb;
}

TEST_F(Transcode, UyvyRoundTripsThroughTheImageLibraryWithinTwoLevels)
{
    const cv::Mat rgb = colourPairs();
    cv::Mat bgra;
    // The alpha cvtColor adds is 255; the bgra frame must still round-trip to the same RGB
    // picture.
    cv::cvtColor(rgb, bgra, cv::COLOR_RGB2BGRA);
    for (const auto& [name, frame] : {std::pair{"rgb", makeFrame(rgb, fourcc::rgb)},
                                      std::pair{"bgra", makeFrame(bgra, fourcc::bgra)}}) {
        SCOPED_TRACE(name);
        const cv::Mat uyvy = pixelsOf(frame.convert(software, fourcc::uyvy));
        cv::Mat back;
        cv::cvtColor(uyvy, back, cv::COLOR_YUV2RGB_UYVY);
        // The library decodes back to RGB, so both frames are compared with the rgb original;
        // NORM_INF is the largest single channel difference.
        EXPECT_LE(cv::norm(back, rgb, cv::NORM_INF), 2);
    }
}

// The studio-range BT.601 formulas in double precision, chroma from the pair's average.
cv::Mat referenceUyvy(const cv::Mat& rgb)
{
    cv::Mat uyvy(rgb.size(), CV_8UC2);
    // saturate_cast rounds to nearest and clamps to 0..255.
    const auto round = [](double v) { return cv::saturate_cast<uchar>(v); };
    for (int y = 0; y < rgb.rows; ++y)
        for (int x = 0; x < rgb.cols; x += 2) {
            const cv::Vec3d p0 = rgb.at<cv::Vec3b>(y, x), p1 = rgb.at<cv::Vec3b>(y, x + 1);
            const cv::Vec3d m = (p0 + p1) / 2;
            // With R 200, G 100, B 30: 51.4 + 50.4 + 2.94 + 16 ≈ 120.7, stored as 121.
            const auto luma = [](const cv::Vec3d& p) { return 0.257 * p[0] + 0.504 * p[1] + 0.098 * p[2] + 16; };
            // For that colour U ≈ 82.5 rounds to 82 and V ≈ 176.9 rounds to 177.
            const double u = -0.148 * m[0] - 0.291 * m[1] + 0.439 * m[2] + 128;
            const double v = 0.439 * m[0] - 0.368 * m[1] - 0.071 * m[2] + 128;
            uyvy.at<cv::Vec2b>(y, x) = {round(u), round(luma(p0))};
            uyvy.at<cv::Vec2b>(y, x + 1) = {round(v), round(luma(p1))};
        }
    return uyvy;
}

TEST_F(Transcode, UyvyFollowsTheStudioRangeFormulasOnEveryPixel)
{
    // Wide enough for whole blocks of sixteen pixels and a tail.
    cv::Mat rgb(3, 38, CV_8UC3);
    // randu's upper bound is exclusive, so values span 0..255.
    cv::randu(rgb, 0, 256);
    cv::Mat bgr, bgra;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    cv::cvtColor(rgb, bgra, cv::COLOR_RGB2BGRA);
    for (int y = 0; y < bgra.rows; ++y)
        for (int x = 0; x < bgra.cols; ++x)
            bgra.at<cv::Vec4b>(y, x)[3] = static_cast<uchar>(37 * x + y); // ignored
    const cv::Mat expected = referenceUyvy(rgb);
    for (const auto& [name, frame] :
         {std::pair{"rgb", makeFrame(rgb, fourcc::rgb)}, std::pair{"bgr", makeFrame(bgr, fourcc::bgr)},
          std::pair{"bgra", makeFrame(bgra, fourcc::bgra)}}) {
        SCOPED_TRACE(name);
        const cv::Mat uyvy = pixelsOf(frame.convert(software, fourcc::uyvy));
        // One level allows for rounding differences from the double-precision reference.
        EXPECT_LE(cv::norm(uyvy, expected, cv::NORM_INF), 1);
    }
}

TEST_F(Transcode, Nv12ToUyvyIsAnExactRearrangement)
{
    constexpr int width = 6, height = 4;
    // Rows 0..3 hold luma; rows 4 and 5 each hold the interleaved U V pairs for one pair of luma
    // rows.
    cv::Mat nv12(height * 3 / 2, width, CV_8UC1);
    cv::randu(nv12, 0, 256);
    const cv::Mat uyvy = pixelsOf(makeFrame(nv12, fourcc::nv12).convert(software, fourcc::uyvy));
    ASSERT_EQ(uyvy.type(), CV_8UC2);
    ASSERT_EQ(uyvy.size(), cv::Size(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const cv::Vec2b pixel = uyvy.at<cv::Vec2b>(y, x);
            // Even pixels carry U, odd ones V, from the chroma row of their row pair.
            EXPECT_EQ(pixel[0], nv12.at<uchar>(height + y / 2, x)) << y << "," << x;
            EXPECT_EQ(pixel[1], nv12.at<uchar>(y, x)) << y << "," << x;
        }
}

TEST_F(Transcode, UyvyStepsRefuseInputTheyCannotRead)
{
    using kx::media::bgraToUyvy;
    using kx::media::nv12ToUyvy;
    using kx::media::rgbToUyvy;
    const auto frame = [](int rows, int cols, int type) {
        // The steps are called directly, not through the table, so the frame's format plays no
        // part.
        return makeFrame(cv::Mat(rows, cols, type), fourcc::none);
    };
    const std::string nv12 = "transcode error NV12 -> UYVY";
    // An odd width splits a chroma pair.
    expectError<std::runtime_error>([&] { nv12ToUyvy(frame(6, 5, CV_8UC1)); }, nv12);
    // Five rows are not three halves of an even luma height.
    expectError<std::runtime_error>([&] { nv12ToUyvy(frame(5, 4, CV_8UC1)); }, nv12);
    // NV12 must be single-channel bytes.
    expectError<std::runtime_error>([&] { nv12ToUyvy(frame(6, 4, CV_8UC2)); }, nv12);
    // The step behind rgbToUyvy reports itself as BGR, and refuses 16-bit samples.
    expectError<std::runtime_error>([&] { rgbToUyvy(frame(2, 4, CV_16UC3)); }, "transcode error BGR -> UYVY");
    // An odd width leaves a pixel without a partner to share chroma.
    expectError<std::runtime_error>([&] { rgbToUyvy(frame(2, 3, CV_8UC3)); }, "transcode error BGR -> UYVY");
    // The four-channel step refuses three-channel input.
    expectError<std::runtime_error>([&] { bgraToUyvy(frame(2, 4, CV_8UC3)); },
                                "transcode error BGRA -> UYVY");
    // A 16-bit colour frame reaches the colour step unscaled through its row.
    const cv::UMatmeta deepBgr = makeFrame(cv::Mat(2, 4, CV_16UC3), fourcc::bgr);
    // The table accepts bgr -> uyvy, so the refusal comes from the colour step itself.
    expectError<std::runtime_error>([&] { deepBgr.convert(software, fourcc::uyvy); },
                                "transcode error BGR -> UYVY");
}

TEST_F(Transcode, PlanesFollowTheSourceChannelOrderPixelByPixel)
{
    cv::Mat rgb(3, 5, CV_8UC3);
    cv::randu(rgb, 0, 256);
    // The rgb source has planes R, G, B in that order.
    const cv::Mat tensor = pixelsOf(makeFrame(rgb, fourcc::rgb).convert(software, fourcc::nchw));
    ASSERT_EQ(tensor.dims, 4);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                ASSERT_EQ(tensor.ptr<uchar>(0, c, y)[x], rgb.at<cv::Vec3b>(y, x)[c]) << c << y << x;
}

TEST_F(Transcode, AStepWithoutAFunctionIsRefused)
{
    using Convert = std::function<cv::UMatmeta(const cv::UMatmeta&)>;
    using Decode = std::function<cv::UMatmeta(kx::media::Decoder*, const cv::UMatmeta&)>;
    const cv::UMatmeta frame = makeFrame(cv::Mat(2, 2, CV_8UC3), fourcc::bgr);
    const std::string unknown = "transcode error: unknown formula step";
    // An empty Convert is refused even after a valid colour-code step.
    expectError<std::runtime_error>(
        [&] { kx::media::applyTranscodeSteps({cv::COLOR_BGR2RGB, Convert()}, nullptr, frame); }, unknown);
    kx::test::FakeDecoder decoder;
    // A decode step with an empty function is refused although a decoder is supplied.
    expectError<std::runtime_error>([&] { kx::media::applyTranscodeSteps({Decode()}, &decoder, frame); }, unknown);
}

} // namespace
