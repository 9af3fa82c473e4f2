#include "ml/OrtInferenceEngine.h"

#include "ml/Actions.h"
#include "ml/OrtFrameRunner.h"
#include "ml/OrtInferenceRunner.h"

namespace kx {

ActionList OrtInferenceEngine::parseActions(std::span<const ActionToken> program) const
{
    return kx::parseActions(program);
}

std::unique_ptr<InferenceRunner> OrtInferenceEngine::makeRunner(const std::filesystem::path& model,
                                                                std::string_view provider,
                                                                std::string_view device) const
{
    return std::make_unique<OrtFrameRunner>(std::make_unique<OrtInferenceRunner>(model, provider, device));
}

std::shared_ptr<const InferenceEngine> inferenceEngine()
{
    static const auto engine = std::make_shared<const OrtInferenceEngine>();
    return engine;
}

} // namespace kx
