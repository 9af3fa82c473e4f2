// The attribute values of one object that the capture pipeline alone reads (beside the
// driver's, body tracking's and inference's): how its stages run, the point-cloud output, the
// infrared gamma and the transcoder.
#pragma once

#include "media/Decoder.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace kx::Sensor {

// @pipeline, in the order of its menu: every stage takes up to three sets at once, or one.
enum class PipelineMode : std::int32_t { async = 0, sequent = 1 };

struct PipelineSettings {
    PipelineMode mode = PipelineMode::async;
    // @pointcloud: 0 off, 1 xyz, 2 xyzw.
    std::int32_t pointcloud = 0;
    // @irgamma, and its inverse that the infrared stage reads: 0 when the gamma is 1.
    float irGamma = 1.0f;
    std::atomic<float> irGammaInverse{0.0f};
    // @transcoder's key and its entry's value.
    std::string_view transcoder = "auto";
    std::int64_t transcoderChoice = 0;
    // The hardware JPEG decoder that @transcoder intelmedia asks for, from the layer that
    // provides it; a pipeline asked for one without a maker is not built.
    std::function<std::unique_ptr<media::Decoder>()> makeDecoder;
};

} // namespace kx::Sensor
