// Pipeline workers convert frames through their pipeline's transcoder while other objects'
// pipelines make and drop transcoders of their own; run under ThreadSanitizer.
#include "media/Transcoder.h"

#include "FakeDecoder.h"
#include "FakeSource.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace fourcc = kx::media::fourcc;

TEST(TranscodeThreads, ConversionsKeepTheirTranscoderWhileOthersComeAndGo)
{
    cv::setNumThreads(1); // keep the image library's own workers out of the picture
    // Only the accelerated rows convert JPEG to YUY2; the stream is never really decoded.
    const cv::UMatmeta jpeg = kx::test::makeFrame(cv::Mat(1, 16, CV_8UC1, cv::Scalar(0xFF)), fourcc::jpeg);
    const cv::UMatmeta bgr = kx::test::makeFrame(cv::Mat(2, 4, CV_8UC3, cv::Scalar(1, 2, 3)), fourcc::bgr);
    kx::test::FakeDecoder decoder;
    const kx::media::Transcoder pipeline(&decoder);

    std::atomic<bool> building{true};
    std::atomic<int> decoded{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i) {
        workers.emplace_back([&] {
            while (building || decoded < 30) {
                ASSERT_EQ(jpeg.convert(pipeline, fourcc::yuy2).image.type(), CV_8UC2);
                ++decoded;
                const cv::UMatmeta rgb = bgr.convert(pipeline, fourcc::rgb);
                ASSERT_EQ(rgb.image.getMat(cv::ACCESS_READ).at<cv::Vec3b>(1, 3), cv::Vec3b(3, 2, 1));
            }
        });
    }
    // Other objects' pipelines, with a decoder and without, made and dropped meanwhile.
    kx::test::FakeDecoder theirs;
    std::optional<kx::media::Transcoder> other;
    for (int i = 0; i < 300; ++i)
        other.emplace(i % 2 == 0 ? &theirs : nullptr);
    building = false;
    for (auto& worker : workers)
        worker.join();
    // Every decode went through this pipeline's decoder, none through the others'.
    EXPECT_EQ(decoder.yuy2Calls, decoded);
    EXPECT_EQ(theirs.yuy2Calls, 0);
    EXPECT_GE(decoded, 30);
}

} // namespace
