/*
 * Maps whether the inference runtime is present to a fixed list of choices, turns that list into
 * menu atoms, and packs a chosen provider and an optional device into the atoms a getter reports.
 */
#include "external/InferenceChoices.h"

namespace kx {

std::vector<std::string_view> inferenceChoices(bool runtimePresent)
{
    if (runtimePresent)
        return {"cpu"};
    return {"disabled"};
}

std::vector<max::atom> inferenceMenu(bool runtimePresent)
{
    std::vector<max::atom> items;
    for (auto choice : inferenceChoices(runtimePresent))
        items.emplace_back(choice);
    return items;
}

std::vector<max::atom> inferenceAtoms(std::string_view provider, std::string_view device)
{
    std::vector<max::atom> values{max::atom{provider}};
    if (!device.empty())
        values.emplace_back(device);
    return values;
}

} // namespace kx
