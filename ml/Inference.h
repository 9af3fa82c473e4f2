// User-model inference as the capture pipeline uses it: the @mlinput steps that prepare the
// colour image, and one session of the model on one execution device.
#pragma once

#include "media/UMatmeta.h"
#include "ml/Actions.h"

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kx {

// One model on one execution device.
class InferenceRunner {
public:
    // The frames of one run, each under its output's name, in output order.
    using NamedFrames = std::vector<std::pair<std::string, cv::UMatmeta>>;

    virtual ~InferenceRunner() = default;
    // A frame over each output tensor that the box can send, in output order; the frames
    // keep their tensors alive. An output it cannot send is left out.
    virtual NamedFrames run(std::span<const cv::UMatmeta> inputs) = 0;
    // The outputs left out since the last call, each once for the runner's life, found when
    // the session was made or in a run: "Output NAME of model FILE is not sent: ...".
    virtual std::vector<std::string> takeLeftOut() = 0;
};

// What the pipeline asks of the inference layer when it is built with a user model.
class InferenceEngine {
public:
    virtual ~InferenceEngine() = default;
    // The steps of an @mlinput program (its values after the first); throws on a bad one.
    virtual ActionList parseActions(std::span<const ActionToken> program) const = 0;
    // A session of `model` on the provider and device of @mlcompute; throws when it cannot
    // be made.
    virtual std::unique_ptr<InferenceRunner> makeRunner(const std::filesystem::path& model,
                                                        std::string_view provider,
                                                        std::string_view device) const = 0;
};

} // namespace kx
