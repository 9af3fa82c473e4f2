// The pre-processing of one 1920x1080 colour frame: the body-tracking list and a typical
// user-model list, each prepared once and run per frame as the pipeline does; and the
// parse itself, which happens once per pipeline construction.
#include "ml/Actions.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace {

const std::vector<kx::ActionToken> bodyTracking{"rgb", "centercrop", "resize", std::int64_t{256},
                                                std::int64_t{160}, "int32", "nchw"};
const std::vector<kx::ActionToken> userModel{"rgb",  "padcrop", "resize", "224x224", "float32",
                                             "norm", "sub",     0.485,    0.456,     0.406,
                                             "div",  0.229,     0.224,    0.225,     "nchw"};

cv::UMatmeta colourFrame()
{
    cv::UMatmeta frame;
    cv::Mat picture(1080, 1920, CV_8UC3);
    cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(256));
    picture.copyTo(frame.image);
    frame.format = kx::media::fourcc::bgr;
    return frame;
}

void applyList(benchmark::State& state, const std::vector<kx::ActionToken>& program)
{
    const cv::UMatmeta frame = colourFrame();
    const kx::ActionList actions = kx::parseActions(program);
    const kx::media::Transcoder transcoder;
    for (auto _ : state) {
        cv::UMatmeta input = kx::applyActions(actions, frame, transcoder);
        benchmark::DoNotOptimize(input.image.u);
    }
    state.SetItemsProcessed(state.iterations());
}

void parseList(benchmark::State& state, const std::vector<kx::ActionToken>& program)
{
    for (auto _ : state) {
        kx::ActionList actions = kx::parseActions(program);
        benchmark::DoNotOptimize(actions.data());
    }
}

BENCHMARK_CAPTURE(applyList, body_tracking, bodyTracking)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(applyList, user_model, userModel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(parseList, body_tracking, bodyTracking);
BENCHMARK_CAPTURE(parseList, user_model, userModel);

} // namespace
