#include "ml/InferenceRuntime.h"

#include "ml/OrtRuntimeLibrary.h"
#include "ml/ProviderDiscovery.h"
#include "ml/SessionThreads.h"
#include "media/TensorDocument.h"
#include "ml/TensorConversion.h"

#include <atomic>
#include <exception>

namespace kx {
namespace {

// The runtime's messages have nowhere to go: runtime failures reach the user as exceptions.
void discardLog(void*, OrtLoggingLevel, const char*, const char*, const char*, const char*)
{
}

// Set once the process's set-up has finished, so that a reader that does not ask for the
// set-up never sees the list while it is being made.
std::atomic<const InferenceRuntime*> finishedRuntime{nullptr};

} // namespace

InferenceRuntime::InferenceRuntime(const InferencePlatform& platform) noexcept
{
    try {
        Ort::InitApi(&loadOrtApi(platform.runtimeLibrary));
        environment_.emplace(processThreadPools(), &discardLog, nullptr, ORT_LOGGING_LEVEL_WARNING, "doesn't-work");
        providers_ = discoverProviders(Ort::GetAvailableProviders(), platform);
        cpuMemory_.emplace(Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault));
        // Lets a frame wrap an output tensor; a second set-up's registration is ignored.
        media::FrameVisitors::add<std::shared_ptr<Ort::Value>>(&visitTensor);
        // And its document keeps the tensor's own dimensions.
        media::TensorShapeVisitors::add<std::shared_ptr<Ort::Value>>(&tensorShape);
    } catch (const std::exception&) {
        // Whatever was made stays; nothing is posted and nothing is tried again.
    }
}

const InferenceRuntime& inferenceRuntime()
{
    static const InferenceRuntime runtime{InferencePlatform{}};
    finishedRuntime.store(&runtime, std::memory_order_release);
    return runtime;
}

bool initializeInferenceRuntime()
{
    inferenceRuntime();
    return true;
}

std::optional<std::string> inferenceRuntimeVersion() noexcept
{
    try {
        return ortRuntimeVersion(InferencePlatform{}.runtimeLibrary);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

const InferenceProviders& inferenceProviders(bool setUp)
{
    if (setUp)
        return inferenceRuntime().providers();
    static const InferenceProviders none{};
    const InferenceRuntime* runtime = finishedRuntime.load(std::memory_order_acquire);
    return runtime != nullptr ? runtime->providers() : none;
}

} // namespace kx
