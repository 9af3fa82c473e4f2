#include "ml/OrtFrameRunner.h"

#include "ml/TensorConversion.h"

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
    const std::vector<std::string>& names = session_->outputNames();
    for (std::size_t i = 0; i < tensors.size() && i < names.size(); ++i)
        requireFrameElementType(tensors[i], names[i]);
    std::vector<cv::UMatmeta> frames;
    frames.reserve(tensors.size());
    for (Ort::Value& tensor : tensors)
        frames.emplace_back(std::make_shared<Ort::Value>(std::move(tensor)));
    return frames;
}

} // namespace kx
