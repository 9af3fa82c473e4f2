// The hardware JPEG decoder over the media runtime the dispatcher finds on this machine,
// against the image library's decoder. Skipped where no runtime can be opened.
#include "media/IntelMediaDecoder.h"
#include "media/JpegDecoding.h"
#include "media/Transcoder.h"

#include "FakeSource.h"
#include "SmoothPicture.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using kx::media::IntelMediaDecoder;
using kx::test::encodeJpeg;
using kx::test::makeFrame;
using kx::test::smoothPicture;
namespace fourcc = kx::media::fourcc;

double largestDifference(const cv::Mat& a, const cv::Mat& b)
{
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    double largest = 0;
    cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
    return largest;
}

cv::UMatmeta jpegFrame(const std::vector<uchar>& bytes)
{
    return makeFrame(cv::Mat(bytes, true).reshape(1, 1), fourcc::jpeg);
}

class IntelMediaRuntime : public ::testing::TestWithParam<cv::Size> {
protected:
    void SetUp() override
    {
        try {
            decoder = std::make_unique<IntelMediaDecoder>();
        } catch (const std::runtime_error& e) {
            GTEST_SKIP() << "Intel's media runtime cannot be opened here (" << e.what()
                         << "); decoding through it is not tested";
        }
        bytes = encodeJpeg(smoothPicture(GetParam()));
    }

    std::unique_ptr<IntelMediaDecoder> decoder;
    std::vector<uchar> bytes;
};

TEST_P(IntelMediaRuntime, BgraAgreesWithTheImageLibrary)
{
    const cv::UMatmeta bgra = decoder->decode(jpegFrame(bytes), fourcc::bgra);
    ASSERT_EQ(bgra.image.size(), GetParam());
    ASSERT_EQ(bgra.image.type(), CV_8UC4);
    EXPECT_EQ(bgra.format, fourcc::bgra);
    cv::Mat decoded;
    cv::cvtColor(bgra.image, decoded, cv::COLOR_BGRA2BGR);
    EXPECT_LE(largestDifference(decoded, cv::imdecode(bytes, cv::IMREAD_COLOR)), 3);
    std::vector<cv::Mat> channels;
    cv::split(bgra.image.getMat(cv::ACCESS_READ), channels);
    EXPECT_EQ(cv::countNonZero(channels[3] != 255), 0) << "opaque";
}

// YUY2 holds the JPEG's own YCbCr samples: luma for every pixel, each chroma pair for two.
TEST_P(IntelMediaRuntime, Yuy2AgreesWithTheImageLibrary)
{
    const cv::UMatmeta yuy2 = decoder->decode(jpegFrame(bytes), fourcc::yuy2);
    ASSERT_EQ(yuy2.image.size(), GetParam());
    ASSERT_EQ(yuy2.image.type(), CV_8UC2);
    const cv::Mat pixels = yuy2.image.getMat(cv::ACCESS_READ);
    std::vector<cv::Mat> planes;
    cv::split(pixels, planes);
    EXPECT_LE(largestDifference(planes[0], cv::imdecode(bytes, cv::IMREAD_GRAYSCALE)), 3) << "luma";

    cv::Mat ycrcb;
    cv::cvtColor(cv::imdecode(bytes, cv::IMREAD_COLOR), ycrcb, cv::COLOR_BGR2YCrCb);
    double largest = 0;
    for (int y = 0; y < pixels.rows; ++y) {
        for (int x = 0; x + 1 < pixels.cols; ++x) {
            // Even pixels carry Cb, odd ones Cr, for the pair they start or end.
            const int first = x & ~1;
            const int channel = x % 2 == 0 ? 2 : 1;
            const double expected =
                (ycrcb.at<cv::Vec3b>(y, first)[channel] + ycrcb.at<cv::Vec3b>(y, first + 1)[channel]) / 2.0;
            largest = std::max(largest, std::abs(pixels.at<cv::Vec2b>(y, x)[1] - expected));
        }
    }
    EXPECT_LE(largest, 3) << "chroma";
}

// Through the transcoder's accelerated rows, as a pipeline with the decoder converts.
TEST_P(IntelMediaRuntime, TheAcceleratedRowsAgreeWithTheSoftwareRows)
{
    const kx::media::Transcoder software;
    const kx::media::Transcoder accelerated(decoder.get());
    const cv::UMatmeta jpeg = jpegFrame(bytes);
    for (auto target : {fourcc::rgb, fourcc::argb, fourcc::rgba, fourcc::bgr}) {
        SCOPED_TRACE(fmt::format("{}", target));
        const cv::UMatmeta hardware = jpeg.convert(accelerated, target);
        const cv::UMatmeta reference = jpeg.convert(software, target);
        ASSERT_EQ(hardware.image.type(), reference.image.type());
        EXPECT_LE(largestDifference(hardware.image.getMat(cv::ACCESS_READ), reference.image.getMat(cv::ACCESS_READ)),
                  3);
    }
}

// Sizes that are and are not multiples of the runtime's alignment.
INSTANTIATE_TEST_SUITE_P(Sizes, IntelMediaRuntime,
                         ::testing::Values(cv::Size(640, 480), cv::Size(333, 250), cv::Size(1920, 1080)),
                         [](const auto& info) { return fmt::format("{}x{}", info.param.width, info.param.height); });

} // namespace
