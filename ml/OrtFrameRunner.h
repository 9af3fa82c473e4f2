// A session as the capture pipeline runs it: output tensors come back as frames, each
// holding its tensor for as long as any copy of the frame lives.
#pragma once

#include "ml/Inference.h"
#include "ml/OrtInferenceRunner.h"

#include <memory>

namespace kx {

class OrtFrameRunner final : public InferenceRunner {
public:
    explicit OrtFrameRunner(std::unique_ptr<OrtInferenceRunner> session);

    // Each frame views its tensor's memory (no copy), with FourCC NONE and frame type
    // inference_tensor; sequence and time are the caller's to set.
    std::vector<cv::UMatmeta> run(std::span<const cv::UMatmeta> inputs) override;
    const std::vector<std::string>& outputNames() const override { return session_->outputNames(); }

private:
    std::unique_ptr<OrtInferenceRunner> session_;
};

} // namespace kx
