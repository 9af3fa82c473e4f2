// The hardware JPEG decoder over a runtime in memory, on several threads at once: three
// calls hold the three sessions and a fourth is turned away. Under ThreadSanitizer.
#include "media/IntelMediaDecoder.h"

#include "FakeMediaRuntime.h"
#include "FakeSource.h"
#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using kx::test::FakeDecodeCall;
using kx::test::FakeMediaRuntime;
using kx::test::makeFrame;
namespace fourcc = kx::media::fourcc;
using namespace std::chrono_literals;

cv::UMatmeta jpegFrame(const std::vector<uchar>& bytes)
{
    return makeFrame(cv::Mat(bytes, true).reshape(1, 1), fourcc::jpeg);
}

// Holds decode calls inside the runtime until the test lets them go.
class Gate {
public:
    void enter()
    {
        std::unique_lock lock(mutex_);
        ++inside_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    bool waitForInside(int count)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return inside_ >= count; });
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0;
    bool open_ = false;
};

// The image library's own workers stay out of the picture: its thread pool is not built for
// ThreadSanitizer.
class IntelMediaDecoderThreads : public ::testing::Test {
protected:
    IntelMediaDecoderThreads() { cv::setNumThreads(1); }
};

// Bytes the JPEG check accepts: a start of image and a frame header of 8 x 4 pixels. (The
// image library's encoder is kept out too: its first use sets up codec libraries whose own
// locks ThreadSanitizer reports.)
std::vector<uchar> jpegHeaderBytes()
{
    return {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x04, 0x00, 0x08, 0x03,
            0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xD9};
}

// Three first calls at once set the decoder up once and decode together; a fourth while
// they run finds no session.
TEST_F(IntelMediaDecoderThreads, AFourthConcurrentCallFindsNoSession)
{
    FakeMediaRuntime runtime;
    Gate gate;
    runtime.decodeFrame = [&](const FakeDecodeCall& call) {
        gate.enter();
        return FakeMediaRuntime::writePattern(call);
    };
    auto decoder = runtime.decoder();
    const std::vector<uchar> bytes = jpegHeaderBytes();
    std::vector<cv::UMatmeta> results(3);
    std::vector<std::string> errors(3);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            try {
                results[i] = decoder->decode(jpegFrame(bytes), fourcc::bgra);
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    }
    const bool allInside = gate.waitForInside(3);
    if (allInside)
        kx::test::expectError<std::runtime_error>([&] { decoder->decode(jpegFrame(bytes), fourcc::bgra); },
                                                  "Intel Media has no concurrent decoding sessions available");
    gate.open();
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(allInside) << "three calls did not reach the runtime together";
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(errors[i], "") << i;
        EXPECT_EQ(results[i].image.size(), cv::Size(8, 4)) << i;
    }
    const auto events = runtime.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "header 0"), 1);
    const auto work = runtime.workSurfaces();
    EXPECT_EQ(std::set<mfxFrameSurface1*>(work.begin(), work.end()).size(), 3u) << "a surface each";
}

// First calls at once while the set-up fails once: the one that ran it gets the failure,
// the others wait and the next of them sets the decoder up.
TEST_F(IntelMediaDecoderThreads, CallsWaitingForAFailedSetUpTryAgain)
{
    FakeMediaRuntime runtime;
    runtime.headerStatuses = {MFX_ERR_DEVICE_FAILED};
    auto decoder = runtime.decoder();
    const std::vector<uchar> bytes = jpegHeaderBytes();
    std::vector<std::string> errors(3);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        threads.emplace_back([&, i] {
            try {
                if (decoder->decode(jpegFrame(bytes), fourcc::bgra).image.empty())
                    errors[i] = "empty";
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "Intel Media DecodeHeader(): Device operation failure"), 1);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), ""), 2);
    const auto events = runtime.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "header 0"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "init 0"), 1);
}

} // namespace
