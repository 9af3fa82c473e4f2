// One session of one model on one execution provider and device, with the names of the
// model inputs it feeds and of all its outputs.
#pragma once

#include "media/UMatmeta.h"
#include "ml/InferenceProviders.h"
#include "ml/InferenceRuntime.h"
#include "ml/OrtApi.h"

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

class OrtInferenceRunner {
public:
    // The provider is the first offered one whose name contains `provider` (ignoring case;
    // empty: the first), else std::out_of_range "symbolic_vector::at(key) not found"; the
    // device the first of its devices whose name contains `device` (empty: the first),
    // else std::out_of_range "symbolic_vector::find_or(key) not found".
    OrtInferenceRunner(std::filesystem::path model, std::string_view provider, std::string_view device);
    // The session of `model` on `provider` (an entry like those of inferenceProviders) and
    // its device at `device`. Fails with std::runtime_error for an empty model path ("Invalid
    // @mlmodel"), a device or provider that cannot be used ("Inference device not available;
    // choose another device"), a model whose input or output count is 0 or whose 4-D input
    // is not of batch 1; with Ort::Exception when the runtime refuses the model or provider.
    OrtInferenceRunner(std::filesystem::path model, const InferenceProvider& provider, int device);
    OrtInferenceRunner(const OrtInferenceRunner&) = delete;
    OrtInferenceRunner& operator=(const OrtInferenceRunner&) = delete;

    // One tensor per model output, in the order of outputNames(), for one frame per fed
    // input, in order; each frame a continuous single-channel 4-D image. The pixels are
    // lent to the runtime, not copied. Safe to call from several threads at once.
    std::vector<Ort::Value> run(std::span<const cv::UMatmeta> inputs);
    // The same for the outputs named by `asked`, among outputNames(), in their order; the
    // caller keeps the names alive and builds the array once.
    std::vector<Ort::Value> run(std::span<const cv::UMatmeta> inputs, std::span<const char* const> asked);

    // The 4-D tensor inputs of the model, which are the ones fed; other inputs never are.
    const std::vector<std::string>& inputNames() const noexcept { return inputNames_; }
    const std::vector<std::string>& outputNames() const noexcept { return outputNames_; }
    // What the model declares of the output at `position` among outputNames().
    Ort::TypeInfo outputTypeInfo(std::size_t position) const { return session_.GetOutputTypeInfo(position); }
    // What the model declares of the fed input at `position` among inputNames().
    Ort::TypeInfo inputTypeInfo(std::size_t position) const
    {
        return session_.GetInputTypeInfo(inputPositions_.at(position));
    }
    // The model's inputs that a run of `frames` frames leaves without a value and that the
    // model requires, by their place among all its inputs: the inputs never fed, and the fed
    // ones past the first `frames`. The session lists only inputs the model requires (one
    // that an initializer of the model gives a value is none of them), but an input of
    // optional type may go without a value.
    std::vector<std::size_t> unfedInputs(std::size_t frames) const;
    // The name, and what the model declares, of the input at `position` among all its inputs.
    std::string modelInputName(std::size_t position) const;
    Ort::TypeInfo modelInputTypeInfo(std::size_t position) const { return session_.GetInputTypeInfo(position); }
    // The session's execution mode: 1 parallel, 0 sequential (DirectML), one run at a time.
    int executionMode() const noexcept { return executionMode_; }

private:
    const InferenceRuntime& runtime_;
    int executionMode_ = ORT_PARALLEL;
    std::mutex runMutex_;
    Ort::Session session_{nullptr};
    std::vector<std::string> inputNames_;
    std::vector<const char*> inputNamePtrs_;
    // Where each fed input is among the model's inputs.
    std::vector<std::size_t> inputPositions_;
    std::vector<std::string> outputNames_;
    std::vector<const char*> outputNamePtrs_;

    void createSession(std::filesystem::path model, const InferenceProvider& provider, int device);
    void readNames();
};

} // namespace kx
