/*
 * Binds the generic menu and default templates to two sources: body tracking reads the published
 * device menu, and the patch's own model reads the provider list, each gated by its runtime flag.
 * Only the menu functions turn their string items into atoms.
 */
#include "external/InferenceMenus.h"

#include "ml/InferenceProviders.h"
#include "utility/RuntimeLibraries.h"

namespace kx {
namespace {

std::vector<max::atom> atoms(const std::vector<std::string>& items)
{
    std::vector<max::atom> menu;
    menu.reserve(items.size());
    for (const auto& item : items)
        menu.emplace_back(std::string_view{item});
    return menu;
}

} // namespace

std::vector<max::atom> bodyTrackingDeviceMenu()
{
    return atoms(inferenceMenu(inferenceDeviceMenu, hasBodyTrackingRuntime));
}

std::vector<max::atom> machineLearningDeviceMenu()
{
    return atoms(inferenceMenu(inferenceProviders(hasMachineLearningRuntime), hasMachineLearningRuntime));
}

std::string_view bodyTrackingDefault()
{
    return inferenceDefault(inferenceDeviceMenu, hasBodyTrackingRuntime);
}

std::string_view machineLearningDefault()
{
    return inferenceDefault(inferenceProviders(hasMachineLearningRuntime), hasMachineLearningRuntime);
}

} // namespace kx
