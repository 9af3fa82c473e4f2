// The inference layer the capture pipeline is built with: @mlinput programs parsed by the
// action language, user models run by ONNX Runtime with their outputs as frames.
#pragma once

#include "ml/Inference.h"

#include <memory>

namespace kx {

class OrtInferenceEngine final : public InferenceEngine {
public:
    ActionList parseActions(std::span<const ActionToken> program) const override;
    // The provider is the first offered one whose name contains `provider`, the device the
    // first of its devices whose name contains `device` (empty: the first); the session's
    // errors (a missing model, a refused provider, an unusable input) leave as they are.
    std::unique_ptr<InferenceRunner> makeRunner(const std::filesystem::path& model, std::string_view provider,
                                                std::string_view device) const override;
};

// The one engine of the process: it holds no state, so every object shares it.
std::shared_ptr<const InferenceEngine> inferenceEngine();

} // namespace kx
