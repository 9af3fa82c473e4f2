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
#include <vector>

namespace kx {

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
    // The steps of an @mlinput program (its values after the first); throws on a bad one.
    virtual ActionList parseActions(std::span<const ActionToken> program) const = 0;
    // A session of `model` on the provider and device of @mlcompute; throws when it cannot
    // be made.
    virtual std::unique_ptr<InferenceRunner> makeRunner(const std::filesystem::path& model,
                                                        std::string_view provider,
                                                        std::string_view device) const = 0;
};

} // namespace kx
