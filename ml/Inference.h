// User-model inference as the capture pipeline uses it: the @mlinput steps that prepare the
// colour image, and one session of the model on one execution device.
#pragma once

#include "max/Atom.h"
#include "media/UMatmeta.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// One pre-processing step: a new frame from its argument, which it leaves untouched.
using Action = std::function<cv::UMatmeta(const cv::UMatmeta&)>;
// Applied front to back.
using ActionList = std::vector<Action>;

// The frame after every step of the list, each step on the previous step's result; the
// frame itself for an empty list. Pass a copy: frames share pixels.
inline cv::UMatmeta applyActions(const ActionList& actions, cv::UMatmeta frame)
{
    for (const Action& step : actions)
        frame = step(frame);
    return frame;
}

// One model on one execution device.
class InferenceRunner {
public:
    virtual ~InferenceRunner() = default;
    // One frame over each output tensor, in the order of outputNames(); the frames keep
    // their tensors alive.
    virtual std::vector<cv::UMatmeta> run(std::span<const cv::UMatmeta> inputs) = 0;
    virtual const std::vector<std::string>& outputNames() const = 0;
};

// What the pipeline asks of the inference layer when it is built with a user model.
class InferenceEngine {
public:
    virtual ~InferenceEngine() = default;
    // The steps of an @mlinput program (its atoms after the first); throws on a bad one.
    virtual ActionList parseActions(std::span<const max::AtomValue> program) const = 0;
    // A session of `model` on the provider and device of @mlcompute; throws when it cannot
    // be made.
    virtual std::unique_ptr<InferenceRunner> makeRunner(const std::filesystem::path& model,
                                                        std::string_view provider,
                                                        std::string_view device) const = 0;
};

} // namespace kx
