// The conversions the capture pipeline runs, at the sizes it runs them, beside the image
// library's own conversion and a plain copy of the source bytes. Cases are named
// KIND/CONVERSION/SIZE:
//   transcode  the pipeline's conversion through the transcode table, into a new image
//   cvtColor   the library's conversion of the same source into a new image, where it has one;
//              for NV12 to ARGB, which it has not, its conversion to BGRA (the same bytes)
//   composed   for NV12 to ARGB, the library's way to it: cvtColor to RGBA, then mixChannels
//   convertTo  for 16-bit depth to float, the library's element conversion (one thread)
//   memcpy     a copy of the source's bytes into a buffer made once
// and pair/transcode/CONVERSION/SIZE/vs:KIND times the transcode and one of the others in
// turns (bench/support/PairedTiming.h), as scripts/perf.sh sets them side by side. Each
// conversion's result, like the pipeline's, is a fresh image per frame: a sent matrix keeps
// its frame.
#include "media/Transcoder.h"
#include "media/UMatmeta.h"

#include "bench/support/PairedTiming.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fourcc = kx::media::fourcc;

struct Conversion {
    const char* name;
    kx::media::FourCC source;
    kx::media::FourCC target;
    cv::Size size;
    int cvtColorCode; // -1: none to compare with
};

// The colour image's conversions into each @colormap layout, and the depth image's to float.
const Conversion conversions[] = {
    {"nv12->rgb", fourcc::nv12, fourcc::rgb, {1920, 1080}, cv::COLOR_YUV2RGB_NV12},
    {"nv12->rgba", fourcc::nv12, fourcc::rgba, {1920, 1080}, cv::COLOR_YUV2RGBA_NV12},
    {"nv12->argb", fourcc::nv12, fourcc::argb, {1920, 1080}, cv::COLOR_YUV2BGRA_NV12},
    {"nv12->uyvy", fourcc::nv12, fourcc::uyvy, {1920, 1080}, -1},
    {"z16->float", fourcc::z16, fourcc::grey, {1280, 800}, -1},
};

cv::Mat sourceImage(const kx::media::FourCC& format, cv::Size size)
{
    cv::Mat image;
    if (format == fourcc::nv12)
        image.create(size.height * 3 / 2, size.width, CV_8UC1);
    else
        image.create(size, CV_16UC1);
    cv::randu(image, 0, format == fourcc::z16 ? 65536 : 256);
    return image;
}

std::string label(const char* kind, const Conversion& c)
{
    return std::string(kind) + "/" + c.name + "/" + std::to_string(c.size.width) + "x" + std::to_string(c.size.height);
}

using Work = std::function<void()>;

// One conversion of the source by each way there is for it, by kind.
std::vector<std::pair<const char*, Work>> waysOf(const Conversion& c)
{
    const cv::Mat source = sourceImage(c.source, c.size);
    std::vector<std::pair<const char*, Work>> ways;
    auto frame = std::make_shared<cv::UMatmeta>();
    source.copyTo(frame->image);
    frame->format = c.source;
    ways.emplace_back("transcode", [frame, c, transcoder = kx::media::Transcoder()] {
        benchmark::DoNotOptimize(frame->convert(transcoder, c.target).image.u);
    });
    if (c.cvtColorCode >= 0) {
        ways.emplace_back("cvtColor", [source, c] {
            cv::Mat converted;
            cv::cvtColor(source, converted, c.cvtColorCode);
            benchmark::DoNotOptimize(converted.data);
        });
    }
    if (c.target == fourcc::argb) {
        ways.emplace_back("composed", [source] {
            const int rgbaToArgb[] = {0, 1, 1, 2, 2, 3, 3, 0};
            cv::Mat rgba;
            cv::cvtColor(source, rgba, cv::COLOR_YUV2RGBA_NV12);
            cv::Mat argb(rgba.size(), CV_8UC4);
            cv::mixChannels(&rgba, 1, &argb, 1, rgbaToArgb, 4);
            benchmark::DoNotOptimize(argb.data);
        });
    }
    if (c.source == fourcc::z16) {
        ways.emplace_back("convertTo", [source] {
            cv::Mat converted;
            source.convertTo(converted, CV_32F, 1.0 / 65535);
            benchmark::DoNotOptimize(converted.data);
        });
    }
    auto copy = std::make_shared<std::vector<unsigned char>>(source.total() * source.elemSize());
    ways.emplace_back("memcpy", [source, copy] {
        std::memcpy(copy->data(), source.data, copy->size());
        benchmark::ClobberMemory();
    });
    return ways;
}

void registerAll()
{
    for (const auto& c : conversions) {
        const auto ways = waysOf(c);
        for (const auto& [kind, work] : ways) {
            benchmark::RegisterBenchmark(label(kind, c).c_str(), [work](benchmark::State& state) {
                for (auto _ : state)
                    work();
            })->UseRealTime()->Unit(benchmark::kMicrosecond);
        }
        const Work& transcode = ways.front().second;
        for (auto way = ways.begin() + 1; way != ways.end(); ++way) {
            const Work reference = way->second;
            benchmark::RegisterBenchmark((label("pair/transcode", c) + "/vs:" + way->first).c_str(),
                                         [transcode, reference](benchmark::State& state) {
                                             kx::bench::timePair(state, transcode, reference);
                                         })
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
