#include "external/InferenceChoices.h"

#include "max/SymbolicVector.h"

#include <stdexcept>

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

std::string_view chooseInference(max::Atoms args, bool runtimePresent, const char* failure)
{
    if (args[0].type() != A_SYM)
        throw std::runtime_error(failure);
    const std::string_view key = atom_getsym(&args[0].raw())->s_name;
    for (auto choice : inferenceChoices(runtimePresent))
        if (max::equalIgnoringCase(choice, key))
            return choice;
    throw std::runtime_error(failure);
}

void publishInferenceDevices()
{
}

std::vector<max::atom> inferenceAtoms(std::string_view provider, std::string_view device)
{
    std::vector<max::atom> values{max::atom{provider}};
    if (!device.empty())
        values.emplace_back(device);
    return values;
}

} // namespace kx
