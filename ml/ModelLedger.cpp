/*
 * Each notice about the model is recorded once, keyed by output name, by "run" or by picture
 * format, and its text is queued until take hands the queue over. One mutex guards both the keys
 * said and the queue, so workers may record while the owner takes.
 */
#include "ml/ModelLedger.h"

#include "ml/InputProgram.h"
#include "utility/ControlCharacters.h"
#include "utility/EchoedText.h"

#include <fmt/format.h>

#include <utility>

namespace kx {

ModelLedger::ModelLedger(const std::filesystem::path& model) : model_(utility::echoed(model.filename().string())) {}

void ModelLedger::leaveOut(std::string_view output, std::string_view reason)
{
    once(fmt::format("output {}", output),
         fmt::format("Output {} of model {} is not sent: {}", utility::echoed(output), model_, reason));
}

void ModelLedger::failedRun(std::string_view words)
{
    once("run", fmt::format("Model {} failed on a colour picture; the sets it fails on go out without its outputs: {}",
                            model_, utility::escapeLibraryMessage(words)));
}

void ModelLedger::failedSteps(media::FourCC format, std::string_view words)
{
    once(fmt::format("steps {}", format), stepsFailOnPicturesText({format, std::string(words)}));
}

std::vector<std::string> ModelLedger::take()
{
    std::lock_guard lock(mutex_);
    // Swapping in an empty vector hands over each text exactly once.
    return std::exchange(untold_, {});
}

void ModelLedger::once(std::string key, std::string text)
{
    std::lock_guard lock(mutex_);
    // A key already said fails to insert, so a repeat is dropped even after take has emptied the
    // queue.
    if (said_.insert(std::move(key)).second)
        untold_.push_back(std::move(text));
}

} // namespace kx
