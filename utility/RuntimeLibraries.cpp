/*
 * Lists the runtime libraries that each feature needs, together with the flags that their absence
 * clears. checkRuntimeLibraries looks for them as regular files in one folder and turns the first
 * absence in each group into a message.
 */
#include "utility/RuntimeLibraries.h"

namespace kx {

bool hasDeviceRuntime = true;
bool hasBodyTrackingRuntime = true;
bool hasMachineLearningRuntime = true;

// Both optional groups name the same library, so its absence yields two messages and clears both
// flags.
const std::vector<RuntimeLibraryGroup> runtimeLibraryGroups{
    {{"libdepthai-core.so"}, "kx.oriel requires runtime", {&hasDeviceRuntime}},
    {{"libonnxruntime.so.1"}, "kx.oriel missing optional machine learning runtime", {&hasMachineLearningRuntime}},
    {{"libonnxruntime.so.1"}, "kx.oriel missing optional body tracking runtime", {&hasBodyTrackingRuntime}},
};

std::vector<std::string> checkRuntimeLibraries(const std::vector<RuntimeLibraryGroup>& groups,
                                               const std::filesystem::path& folder)
{
    std::vector<std::string> missing;
    for (const auto& group : groups) {
        for (const auto& library : group.libraries) {
            std::error_code ec;
            // With the error-code overload, an error while checking counts as the library being
            // absent.
            if (std::filesystem::is_regular_file(folder / library, ec))
                continue;
            missing.push_back(group.message + ' ' + library);
            for (bool* flag : group.flags)
                *flag = false;
            break;
        }
    }
    return missing;
}

} // namespace kx
