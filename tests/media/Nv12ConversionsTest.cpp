// NV12 to the colour layouts: the image library's values, bit for bit, whether the picture
// is large enough to be split across the cores or not; shapes that are not NV12 get the
// library's own refusal.
#include "media/Nv12Conversions.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <array>
#include <functional>

namespace {

using Conversion = std::function<cv::UMatmeta(const cv::UMatmeta&)>;

// Pairs a conversion under test with the cvtColor code whose output it must match; the name only
// labels failures in the trace.
struct Case {
    const char* name;
    Conversion convert;
    int code;
};

// NV12 needs height * 3 / 2 one-byte rows: for 6x4, six rows of six bytes, four of luma, then two
// of interleaved chroma. The bytes are random over the whole 0..255 range.
cv::UMatmeta nv12Frame(cv::Size size)
{
    cv::Mat bytes(size.height * 3 / 2, size.width, CV_8UC1);
    cv::randu(bytes, 0, 256);
    cv::UMatmeta frame;
    bytes.copyTo(frame.image);
    return frame;
}

// The reference comes straight from cvtColor, run on a read view of the same frame the conversion
// gets.
cv::Mat library(const cv::UMatmeta& frame, int code)
{
    cv::Mat converted;
    cv::cvtColor(frame.image.getMat(cv::ACCESS_READ), converted, code);
    return converted;
}

TEST(Nv12Conversions, HaveTheLibrarysValues)
{
    const Case cases[] = {
        {"rgb", kx::media::nv12ToRgb, cv::COLOR_YUV2RGB_NV12},
        {"bgr", kx::media::nv12ToBgr, cv::COLOR_YUV2BGR_NV12},
        {"rgba", kx::media::nv12ToRgba, cv::COLOR_YUV2RGBA_NV12},
        {"bgra", kx::media::nv12ToBgra, cv::COLOR_YUV2BGRA_NV12},
    };
    for (const cv::Size size : {cv::Size(1920, 1080), cv::Size(1280, 720), cv::Size(6, 4)}) {
        const cv::UMatmeta frame = nv12Frame(size);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << size);
            // The converted frame is a temporary that dies at the end of this statement, so its
            // pixels are cloned out rather than kept as a view into it.
            const cv::Mat converted = c.convert(frame).image.getMat(cv::ACCESS_READ).clone();
            const cv::Mat expected = library(frame, c.code);
            ASSERT_EQ(converted.type(), expected.type());
            // The output has the picture's size, not the 3/2-tall buffer's size.
            ASSERT_EQ(converted.size(), size);
            // An infinity norm of 0 means every byte is equal.
            EXPECT_EQ(cv::norm(converted, expected, cv::NORM_INF), 0);
        }
    }
}

// ARGB is the library's BGRA with each pixel's bytes in reverse order.
TEST(Nv12Conversions, ArgbIsBgraReversed)
{
    for (const cv::Size size : {cv::Size(1920, 1080), cv::Size(6, 4)}) {
        SCOPED_TRACE(size);
        const cv::UMatmeta frame = nv12Frame(size);
        const cv::Mat argb = kx::media::nv12ToArgb(frame).image.getMat(cv::ACCESS_READ).clone();
        const cv::Mat bgra = library(frame, cv::COLOR_YUV2BGRA_NV12);
        ASSERT_EQ(argb.type(), CV_8UC4);
        cv::Mat expected(bgra.size(), CV_8UC4);
        // Pairs of source and destination channels: 0 to 3, 1 to 2, 2 to 1, 3 to 0, so B, G, R, A
        // become A, R, G, B.
        const std::array<int, 8> reverse{0, 3, 1, 2, 2, 1, 3, 0};
        cv::mixChannels(&bgra, 1, &expected, 1, reverse.data(), 4);
        EXPECT_EQ(cv::norm(argb, expected, cv::NORM_INF), 0);
    }
}

TEST(Nv12Conversions, ShapesThatAreNotNv12GetTheLibrarysRefusal)
{
    // Seven rows are not a multiple of three, five columns are odd, and three channels are not one
    // byte per sample.
    for (const cv::Mat& bytes : {cv::Mat(7, 4, CV_8UC1), cv::Mat(6, 5, CV_8UC1), cv::Mat(6, 4, CV_8UC3)}) {
        cv::UMatmeta frame;
        bytes.copyTo(frame.image);
        // ARGB has no cvtColor code of its own, but it must refuse the same shapes with the same
        // exception.
        for (const Conversion& convert : {Conversion(kx::media::nv12ToRgb), Conversion(kx::media::nv12ToArgb)})
            EXPECT_THROW(convert(frame), cv::Exception) << bytes.size() << " " << cv::typeToString(bytes.type());
    }
}

} // namespace
