// What one result's dictionary costs, for one float32 output of 1 MiB, 4 MiB and 16 MiB (the
// largest the box sends as a dictionary): the set document's text, which a pipeline worker
// writes (setText), and the host's parse of that text into a registered dictionary, freed
// again, which is all the Max thread does (dictionary).
//
// pair/setText/1x84x8400 sets the text of a detector's output (one float32 tensor of
// 1x84x8400: four rows of box coordinates in pixels, eighty of class scores, most of them
// small) beside the JSON library's way, a document of values dumped as compact text, the
// two timed in turns on one thread (bench/support/PairedTiming.h).
#include "bench/support/PairedTiming.h"
#include "max/TensorDictionary.h"
#include "media/TensorDocument.h"
#include "platform/max/Host.h"
#include "tests/support/TensorDom.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

namespace {

kx::media::NamedTensors output(std::int64_t bytes)
{
    cv::UMatmeta frame;
    cv::Mat values(1, static_cast<int>(bytes / 4), CV_32F);
    cv::randu(values, -1000.0f, 1000.0f);
    values.copyTo(frame.image);
    return {{"output", frame}};
}

kx::media::NamedTensors detections()
{
    const int sizes[] = {1, 84, 8400};
    cv::Mat values(3, sizes, CV_32F);
    cv::RNG random(84);
    cv::Mat boxes(4, 8400, CV_32F, values.ptr<float>());
    cv::Mat scores(80, 8400, CV_32F, values.ptr<float>() + 4 * 8400);
    random.fill(boxes, cv::RNG::UNIFORM, 0.0f, 640.0f);
    random.fill(scores, cv::RNG::UNIFORM, 0.0f, 1.0f);
    cv::pow(scores, 6.0, scores);
    cv::UMatmeta frame;
    values.copyTo(frame.image);
    return {{"output0", frame}};
}

void setText(benchmark::State& state)
{
    const kx::media::NamedTensors tensors = output(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(kx::media::tensorSetText(tensors));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void dictionary(benchmark::State& state)
{
    static kxhost::Host host;
    const std::string text = *kx::media::tensorSetText(output(state.range(0)));
    for (auto _ : state) {
        kx::max::Dictionary dictionary = kx::media::toTensorDictionary(text);
        benchmark::DoNotOptimize(dictionary.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void pairSetText(benchmark::State& state)
{
    const kx::media::NamedTensors tensors = detections();
    if (*kx::media::tensorSetText(tensors) != kx::test::domSetText(tensors)) {
        state.SkipWithError("the texts differ");
        return;
    }
    kx::bench::timePair(
        state, [&] { benchmark::DoNotOptimize(kx::media::tensorSetText(tensors)); },
        [&] { benchmark::DoNotOptimize(kx::test::domSetText(tensors)); });
}

BENCHMARK(setText)->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(dictionary)->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(pairSetText)->Name("pair/setText/1x84x8400")->Unit(benchmark::kMillisecond);

} // namespace
