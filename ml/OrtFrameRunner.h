// A session as the capture pipeline runs it: output tensors come back as frames, each
// holding its tensor for as long as any copy of the frame lives. Only the outputs a
// dictionary can carry are asked for; the others are left out and said once.
#pragma once

#include "ml/Inference.h"
#include "ml/OrtInferenceRunner.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kx {

class OrtFrameRunner final : public InferenceRunner {
public:
    // `model` names the model in what is said of its outputs.
    OrtFrameRunner(std::unique_ptr<OrtInferenceRunner> session, const std::filesystem::path& model);

    // Each frame views its tensor's memory (no copy), with FourCC NONE and frame type
    // inference_tensor; sequence and time are the caller's to set. Without an output to ask
    // for, the model is not run.
    NamedFrames run(std::span<const cv::UMatmeta> inputs) override;
    std::vector<std::string> takeLeftOut() override;

private:
    // Once per output: a later run that finds it unsendable again says nothing.
    void leaveOut(const std::string& name, const std::string& reason);

    std::unique_ptr<OrtInferenceRunner> session_;
    const std::string model_;
    // The outputs asked for: names and their character data, for every run.
    std::vector<std::string> asked_;
    std::vector<const char*> askedPtrs_;

    std::mutex mutex_;
    std::set<std::string> leftOut_;
    std::vector<std::string> untold_;
};

} // namespace kx
