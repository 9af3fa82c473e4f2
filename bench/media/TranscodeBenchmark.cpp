// The conversions the capture pipeline runs most, at the camera's two usual sizes, beside
// the image library's own conversion where one exists and a plain copy of the source
// bytes. After the runs it prints how many times slower than those each conversion is.
#include "media/UMatmeta.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fourcc = kx::media::fourcc;

struct Conversion {
    const char* name;
    kx::media::FourCC source;
    kx::media::FourCC target;
    int cvtColorCode; // -1: the image library has no such conversion
};

const Conversion conversions[] = {
    {"nv12->bgr", fourcc::nv12, fourcc::bgr, cv::COLOR_YUV2BGR_NV12},
    {"nv12->rgb", fourcc::nv12, fourcc::rgb, cv::COLOR_YUV2RGB_NV12},
    {"nv12->uyvy", fourcc::nv12, fourcc::uyvy, -1},
    {"z16->float", fourcc::z16, fourcc::grey, -1},
    {"bgr->uyvy", fourcc::bgr, fourcc::uyvy, -1},
};

const cv::Size sizes[] = {{1280, 720}, {1920, 1080}};

cv::Mat sourceImage(const kx::media::FourCC& format, cv::Size size)
{
    cv::Mat image;
    if (format == fourcc::nv12)
        image.create(size.height * 3 / 2, size.width, CV_8UC1);
    else if (format == fourcc::z16)
        image.create(size, CV_16UC1);
    else
        image.create(size, CV_8UC3);
    cv::randu(image, 0, format == fourcc::z16 ? 65536 : 256);
    return image;
}

std::string label(const char* kind, const Conversion& c, cv::Size size)
{
    return std::string(kind) + "/" + c.name + "/" + std::to_string(size.width) + "x" + std::to_string(size.height);
}

void registerAll()
{
    for (const auto& c : conversions) {
        for (const auto size : sizes) {
            const cv::Mat source = sourceImage(c.source, size);
            const auto transcode = [source, c](benchmark::State& state) {
                cv::UMatmeta frame;
                source.copyTo(frame.image);
                frame.format = c.source;
                for (auto _ : state)
                    benchmark::DoNotOptimize(frame.convert(nullptr, c.target).image.u);
            };
            benchmark::RegisterBenchmark(label("transcode", c, size).c_str(), transcode);
            // The library's conversions also write a fresh image per frame, as the pipeline's do.
            if (c.cvtColorCode >= 0) {
                const auto library = [source, c](benchmark::State& state) {
                    for (auto _ : state) {
                        cv::Mat converted;
                        cv::cvtColor(source, converted, c.cvtColorCode);
                        benchmark::DoNotOptimize(converted.data);
                    }
                };
                benchmark::RegisterBenchmark(label("cvtColor", c, size).c_str(), library);
            }
            if (c.source == fourcc::z16) {
                const auto library = [source](benchmark::State& state) {
                    for (auto _ : state) {
                        cv::Mat converted;
                        source.convertTo(converted, CV_32F, 1.0 / 65535);
                        benchmark::DoNotOptimize(converted.data);
                    }
                };
                benchmark::RegisterBenchmark(label("convertTo", c, size).c_str(), library);
            }
            benchmark::RegisterBenchmark(label("memcpy", c, size).c_str(), [source](benchmark::State& state) {
                const std::size_t bytes = source.total() * source.elemSize();
                std::vector<unsigned char> copy(bytes);
                for (auto _ : state) {
                    std::memcpy(copy.data(), source.data, bytes);
                    benchmark::ClobberMemory();
                }
                state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
            });
        }
    }
}

// Keeps each run's real time per iteration by name, besides printing it as usual.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration)
                nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> nanoseconds; // in the reporter's time unit
};

void printRatios(const RecordingReporter& reporter)
{
    std::printf("\n%-28s %12s %10s %10s\n", "conversion", "time (ns)", "/library", "/memcpy");
    for (const auto& c : conversions) {
        for (const auto size : sizes) {
            const auto find = [&](const char* kind) {
                const auto it = reporter.nanoseconds.find(label(kind, c, size));
                return it == reporter.nanoseconds.end() ? 0.0 : it->second;
            };
            const double ours = find("transcode");
            if (ours == 0)
                continue;
            const double library = c.source == fourcc::z16 ? find("convertTo") : find("cvtColor");
            const double copy = find("memcpy");
            const std::string name = std::string(c.name) + " " + std::to_string(size.width) + "x" +
                                     std::to_string(size.height);
            char libraryRatio[16] = "-";
            if (library > 0)
                std::snprintf(libraryRatio, sizeof libraryRatio, "%.2f", ours / library);
            const double copyRatio = copy > 0 ? ours / copy : 0.0;
            std::printf("%-28s %12.0f %10s %10.2f\n", name.c_str(), ours, libraryRatio, copyRatio);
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
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
