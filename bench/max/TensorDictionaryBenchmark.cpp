// What one result's dictionary costs the Max thread, for one float32 output of 1 MiB, 4 MiB
// and 16 MiB (the largest the box sends as a dictionary): the set document's text alone
// (setText), and the whole of it, the text parsed into a registered dictionary of the host
// and freed again (dictionary).
#include "max/TensorDictionary.h"
#include "platform/max/Host.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <cstdint>

namespace {

kx::media::NamedTensors output(std::int64_t bytes)
{
    cv::UMatmeta frame;
    cv::Mat values(1, static_cast<int>(bytes / 4), CV_32F);
    cv::randu(values, -1000.0f, 1000.0f);
    values.copyTo(frame.image);
    return {{"output", frame}};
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
    const kx::media::NamedTensors tensors = output(state.range(0));
    for (auto _ : state) {
        kx::max::Dictionary dictionary = kx::media::toTensorDictionary(tensors);
        benchmark::DoNotOptimize(dictionary.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(setText)->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(dictionary)->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

} // namespace
