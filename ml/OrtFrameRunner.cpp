#include "ml/OrtFrameRunner.h"

#include <stdexcept>

namespace kx {

OrtFrameRunner::OrtFrameRunner(std::unique_ptr<OrtInferenceRunner> session) : session_(std::move(session))
{
    if (!session_)
        throw std::invalid_argument("OrtFrameRunner needs a session");
}

std::vector<cv::UMatmeta> OrtFrameRunner::run(std::span<const cv::UMatmeta> inputs)
{
    std::vector<Ort::Value> tensors = session_->run(inputs);
    std::vector<cv::UMatmeta> frames;
    frames.reserve(tensors.size());
    for (Ort::Value& tensor : tensors)
        frames.emplace_back(std::make_shared<Ort::Value>(std::move(tensor)));
    return frames;
}

} // namespace kx
