// Which runtime libraries lie beside the external, and so which features can work.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kx {

// Start true; only checkRuntimeLibraries clears them, nothing sets them back.
extern bool hasDeviceRuntime;
extern bool hasBodyTrackingRuntime;
extern bool hasMachineLearningRuntime;

struct RuntimeLibraryGroup {
    std::vector<std::string> libraries;
    std::string message;
    std::vector<bool*> flags;
};

// Device runtime, machine learning, body tracking: in that order.
extern const std::vector<RuntimeLibraryGroup> runtimeLibraryGroups;

// For each group, the first library missing from `folder` gives one text (the group's
// message, a blank, the file name) and clears the group's flags. Empty when all are there.
std::vector<std::string> checkRuntimeLibraries(const std::vector<RuntimeLibraryGroup>& groups,
                                               const std::filesystem::path& folder);

} // namespace kx
