// A session as the capture pipeline runs it: output tensors come back as frames, each
// holding its tensor for as long as any copy of the frame lives. This is where what a
// dictionary cannot carry is left out, in the runner's ledger: the outputs of a kind, an
// element type or a rank it cannot hold are not asked for, and a result larger than it takes
// is not sent.
#pragma once

#include "ml/Inference.h"
#include "ml/ModelLedger.h"
#include "ml/OrtInferenceRunner.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kx {

class OrtFrameRunner final : public InferenceRunner {
public:
    // `model` names the model in what its ledger says.
    OrtFrameRunner(std::unique_ptr<OrtInferenceRunner> session, const std::filesystem::path& model);

    // Each frame views its tensor's memory (no copy), with FourCC NONE and frame type
    // inference_tensor; sequence and time are the caller's to set. Without an output to ask
    // for, the model is not run.
    NamedFrames run(std::span<const cv::UMatmeta> inputs) override;
    // The first fed input's declaration, read once when the runner was made.
    std::optional<DeclaredInput> declaredInput() const override { return declared_; }
    // Read once when the runner was made: the box feeds one input, the first fed one.
    std::vector<UnfedInput> unfedInputs() const override { return unfed_; }
    ModelLedger& ledger() override { return ledger_; }

private:
    std::unique_ptr<OrtInferenceRunner> session_;
    ModelLedger ledger_;
    std::optional<DeclaredInput> declared_;
    std::vector<UnfedInput> unfed_;
    // The outputs asked for: names and their character data, for every run.
    std::vector<std::string> asked_;
    std::vector<const char*> askedPtrs_;
};

} // namespace kx
