// The hardware JPEG decoder over the media runtime on this machine, used by three threads
// at once as three pipeline workers use it (skipped where no runtime opens). Under
// AddressSanitizer: the image library's codecs, which the test compares with, set up
// libraries whose own locks ThreadSanitizer reports.
#include "media/IntelMediaDecoder.h"

#include "FakeSource.h"
#include "SmoothPicture.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using kx::test::makeFrame;
namespace fourcc = kx::media::fourcc;

// Wraps the bytes as a single-row, one-channel matrix tagged as JPEG, which is the form decode
// takes compressed input in.
cv::UMatmeta jpegFrame(const std::vector<uchar>& bytes)
{
    return makeFrame(cv::Mat(bytes, true).reshape(1, 1), fourcc::jpeg);
}

TEST(IntelMediaRuntimeThreads, ThreeThreadsDecodeTwentyFramesEach)
{
    // The decoder is built inside try so that a machine whose runtime cannot be opened skips the
    // test instead of failing it; GTEST_SKIP returns from the test body.
    std::unique_ptr<kx::media::IntelMediaDecoder> decoder;
    try {
        decoder = std::make_unique<kx::media::IntelMediaDecoder>();
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << "Intel's media runtime cannot be opened here (" << e.what()
                     << "); decoding through it is not tested";
    }
    const std::vector<uchar> bytes = kx::test::encodeJpeg(kx::test::smoothPicture({640, 360}));
    cv::Mat reference;
    // The reference is decoded once by the image library on the main thread and widened to BGRA,
    // so it compares channel for channel with the decoder's output, alpha included.
    cv::cvtColor(cv::imdecode(bytes, cv::IMREAD_COLOR), reference, cv::COLOR_BGR2BGRA);
    constexpr int perThread = 20;
    // Each thread writes only its own slot t of decoded and failures, so these vectors need no
    // lock; the main thread reads them only after every join.
    std::vector<int> decoded(3, 0);
    std::vector<std::string> failures(3);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < decoded.size(); ++t) {
        threads.emplace_back([&, t] {
            // Exceptions are caught inside the thread because one escaping a std::thread function
            // calls std::terminate; the first failure ends that thread's loop, leaving decoded[t]
            // at the frames done before it.
            try {
                for (int i = 0; i < perThread; ++i) {
                    const cv::UMatmeta bgra = decoder->decode(jpegFrame(bytes), fourcc::bgra);
                    if (bgra.image.size() != reference.size())
                        throw std::runtime_error("frame " + std::to_string(i) + " came back empty or resized");
                    cv::Mat difference;
                    cv::absdiff(bgra.image.getMat(cv::ACCESS_READ), reference, difference);
                    double largest = 0;
                    // reshape(1) folds the four channels into one, because minMaxLoc takes a
                    // single channel, so largest covers every channel of every pixel.
                    cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
                    if (largest > 3)
                        throw std::runtime_error("frame " + std::to_string(i) + " differs by " +
                                                 std::to_string(largest));
                    ++decoded[t];
                }
            } catch (const std::exception& e) {
                failures[t] = e.what();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // A thread that stopped early shows up twice: once by its message and once by a count below
    // 20.
    for (std::size_t t = 0; t < decoded.size(); ++t) {
        EXPECT_EQ(failures[t], "") << "thread " << t;
        EXPECT_EQ(decoded[t], perThread) << "thread " << t;
    }
}

} // namespace
