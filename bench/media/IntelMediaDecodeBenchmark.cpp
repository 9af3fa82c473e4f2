// JPEG decoding of one 1920x1080 camera picture: through Intel's media runtime (the
// hardware decoder's three sessions, used by one and by three threads at once) beside the
// image library's decoder on as many threads. Times are wall-clock per decode and thread;
// items per second is the throughput of all threads together.
#include "media/IntelMediaDecoder.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fourcc = kx::media::fourcc;

// Slow colour gradients under fine texture, as a camera sees a room: what JPEG is made for,
// with enough detail that the entropy decoding has work to do.
std::vector<uchar> cameraPicture()
{
    cv::Mat picture(1080, 1920, CV_8UC3);
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            picture.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 255 / picture.cols),
                                                    static_cast<uchar>(y * 255 / picture.rows), 128);
    cv::Mat texture(picture.size(), CV_8UC3);
    cv::randn(texture, cv::Scalar::all(0), cv::Scalar::all(12));
    cv::GaussianBlur(texture, texture, {0, 0}, 1.0);
    cv::add(picture, texture, picture);
    std::vector<uchar> bytes;
    cv::imencode(".jpg", picture, bytes, {cv::IMWRITE_JPEG_QUALITY, 95});
    return bytes;
}

const std::vector<uchar>& jpegBytes()
{
    static const std::vector<uchar> bytes = cameraPicture();
    return bytes;
}

cv::UMatmeta jpegFrame()
{
    cv::UMatmeta frame;
    cv::Mat(jpegBytes(), true).reshape(1, 1).copyTo(frame.image);
    frame.format = fourcc::jpeg;
    return frame;
}

// One decoder for all threads, as a pipeline has; made once, set up by the first decode
// before any timing.
kx::media::IntelMediaDecoder* sharedDecoder(std::string& error)
{
    static std::once_flag once;
    static std::unique_ptr<kx::media::IntelMediaDecoder> decoder;
    static std::string failure;
    std::call_once(once, [] {
        try {
            decoder = std::make_unique<kx::media::IntelMediaDecoder>();
            if (decoder->decode(jpegFrame(), fourcc::bgra).image.empty())
                failure = "the first decode found no surface";
        } catch (const std::exception& e) {
            failure = e.what();
            decoder.reset();
        }
    });
    error = failure;
    return decoder.get();
}

void IntelMediaDecode(benchmark::State& state)
{
    std::string error;
    kx::media::IntelMediaDecoder* decoder = sharedDecoder(error);
    if (decoder == nullptr) {
        state.SkipWithError(("no media runtime: " + error).c_str());
        return;
    }
    const cv::UMatmeta frame = jpegFrame();
    for (auto _ : state) {
        cv::UMatmeta bgra = decoder->decode(frame, fourcc::bgra);
        if (bgra.image.empty()) {
            state.SkipWithError("no free surface");
            break;
        }
        benchmark::DoNotOptimize(bgra);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(jpegBytes().size()));
}
BENCHMARK(IntelMediaDecode)->Threads(1)->Threads(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The image library's decoder to BGR, and to BGRA as the hardware decoder delivers.
void ImageLibraryDecode(benchmark::State& state)
{
    const cv::Mat bytes(jpegBytes(), false);
    const bool bgra = state.range(0) != 0;
    for (auto _ : state) {
        cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_COLOR);
        if (bgra)
            cv::cvtColor(decoded, decoded, cv::COLOR_BGR2BGRA);
        benchmark::DoNotOptimize(decoded.data);
    }
    state.SetLabel(bgra ? "to BGRA" : "to BGR");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(jpegBytes().size()));
}
BENCHMARK(ImageLibraryDecode)->Arg(0)->Arg(1)->Threads(1)->Threads(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
