// Pipeline workers convert frames while another object's pipeline is being built and
// resets the active transcode table; run under ThreadSanitizer.
#include "media/Transcode.h"
#include "media/TranscodeTable.h"

#include "FakeDecoder.h"
#include "FakeSource.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <atomic>
#include <thread>
#include <vector>

namespace {

namespace fourcc = kx::media::fourcc;

TEST(TranscodeThreads, ConversionsRunWhileTheActiveTableIsReset)
{
    cv::setNumThreads(1); // keep the image library's own workers out of the picture
    // Only the accelerated rows convert JPEG to YUY2; the stream is never really decoded.
    const cv::UMatmeta jpeg = kx::test::makeFrame(cv::Mat(1, 16, CV_8UC1, cv::Scalar(0xFF)), fourcc::jpeg);
    const cv::UMatmeta bgr = kx::test::makeFrame(cv::Mat(2, 4, CV_8UC3, cv::Scalar(1, 2, 3)), fourcc::bgr);

    std::atomic<bool> building{true};
    std::atomic<int> conversions{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i) {
        workers.emplace_back([&] {
            kx::test::FakeDecoder decoder;
            while (building || conversions < 30) {
                // Each call sees either table whole: decoded, or refused as a missing row.
                try {
                    ASSERT_EQ(jpeg.convert(&decoder, fourcc::yuy2).image.type(), CV_8UC2);
                } catch (const std::invalid_argument& e) {
                    ASSERT_STREQ(e.what(), "invalid transcode jpeg -> yuy2");
                }
                const cv::UMatmeta rgb = bgr.convert(nullptr, fourcc::rgb);
                ASSERT_EQ(rgb.image.getMat(cv::ACCESS_READ).at<cv::Vec3b>(1, 3), cv::Vec3b(3, 2, 1));
                ++conversions;
            }
        });
    }
    for (int i = 0; i < 300; ++i)
        kx::media::resetActiveTranscodes(i % 2 == 0);
    building = false;
    for (auto& worker : workers)
        worker.join();
    kx::media::resetActiveTranscodes(false);
    EXPECT_GE(conversions, 30);
}

} // namespace
