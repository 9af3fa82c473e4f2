/*
 * Adapts the runtime layer to the pipeline's engine interface. Action programs are parsed with
 * their errors extended by usage help. Each runner pairs a runtime session with a frame runner.
 */
#include "ml/OrtInferenceEngine.h"

#include "ml/ActionErrors.h"
#include "ml/Actions.h"
#include "ml/OrtFrameRunner.h"
#include "ml/OrtInferenceRunner.h"

#include <fmt/format.h>

#include <stdexcept>

namespace kx {

// A patch's program is answered with what the action it got wrong takes.
ActionList OrtInferenceEngine::parseActions(std::span<const ActionToken> program) const
{
    try {
        return kx::parseActions(program);
    } catch (const InvalidActionParameter& e) {
        // The failing action's usage is appended, so the message shows what parameters that action
        // takes.
        throw std::invalid_argument(fmt::format("{}; {}", e.what(), actionUsage(e.action())));
    } catch (const UnknownAction& e) {
        throw std::invalid_argument(fmt::format("{}; the actions are {}", e.what(), actionNames()));
    }
}

std::unique_ptr<InferenceRunner> OrtInferenceEngine::makeRunner(const std::filesystem::path& model,
                                                                std::string_view provider,
                                                                std::string_view device) const
{
    // The model path serves twice: the session opens it, and the frame runner names it in its
    // ledger.
    return std::make_unique<OrtFrameRunner>(std::make_unique<OrtInferenceRunner>(model, provider, device), model);
}

std::shared_ptr<const InferenceEngine> inferenceEngine()
{
    // A function-local static is built once, even when first called from several threads, and
    // every caller gets the same instance.
    static const auto engine = std::make_shared<const OrtInferenceEngine>();
    return engine;
}

} // namespace kx
