#include "ml/OrtFrameRunner.h"

#include "ml/TensorConversion.h"
#include "utility/EchoedText.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>

namespace kx {

OrtFrameRunner::OrtFrameRunner(std::unique_ptr<OrtInferenceRunner> session, const std::filesystem::path& model)
    : session_(std::move(session)), model_(model.filename().string())
{
    if (!session_)
        throw std::invalid_argument("OrtFrameRunner needs a session");
    const std::vector<std::string>& names = session_->outputNames();
    asked_.reserve(names.size()); // the pointers point into these strings
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (const auto reason = unsendableOutput(session_->outputTypeInfo(i))) {
            leaveOut(names[i], *reason);
            continue;
        }
        asked_.push_back(names[i]);
        askedPtrs_.push_back(asked_.back().c_str());
    }
}

InferenceRunner::NamedFrames OrtFrameRunner::run(std::span<const cv::UMatmeta> inputs)
{
    NamedFrames frames;
    if (askedPtrs_.empty())
        return frames;
    std::vector<Ort::Value> tensors = session_->run(inputs, askedPtrs_);
    frames.reserve(tensors.size());
    for (std::size_t i = 0; i < tensors.size() && i < asked_.size(); ++i) {
        // A declaration without dimensions may still give a scalar.
        if (const auto reason = unsendableOutput(tensors[i])) {
            leaveOut(asked_[i], *reason);
            continue;
        }
        frames.emplace_back(asked_[i], cv::UMatmeta(std::make_shared<Ort::Value>(std::move(tensors[i]))));
    }
    return frames;
}

std::vector<std::string> OrtFrameRunner::takeLeftOut()
{
    std::lock_guard lock(mutex_);
    return std::exchange(untold_, {});
}

void OrtFrameRunner::leaveOut(const std::string& name, const std::string& reason)
{
    std::lock_guard lock(mutex_);
    if (!leftOut_.insert(name).second)
        return;
    untold_.push_back(fmt::format("Output {} of model {} is not sent: {}; {}", utility::echoed(name),
                                  utility::echoed(model_), reason, sendableOutputs()));
}

} // namespace kx
