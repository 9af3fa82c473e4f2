/*
 * Turns the atoms given to a compute attribute into a provider, and optionally a device, chosen
 * from a provider list. A single symbol is first split into provider and device text, and each
 * part is looked up by key. With two or more atoms, the first two are looked up by key or
 * position. A look-up that fails with out_of_range becomes one runtime_error carrying the caller's
 * message.
 */
#include "external/InferenceSelection.h"

#include "max/MenuAtoms.h"

#include <algorithm>
#include <stdexcept>

namespace kx {
namespace {

bool isWordCharacter(char c)
{
    // Only ASCII letters, digits and underscore count, whatever the locale.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The look-ups' own failures all become the attribute's one message.
template <class Choose>
InferenceSelection chooseOr(const char* failure, Choose choose)
{
    try {
        return choose();
    } catch (const std::out_of_range&) {
        // Only out_of_range is translated; any other exception from a look-up passes through
        // unchanged.
        throw std::runtime_error(failure);
    }
}

} // namespace

// By hand rather than with a regular expression, whose matcher recurses once per character
// and so cannot take a text of any length.
std::optional<InferenceText> splitInferenceText(std::string_view text)
{
    // For "cuda: GPU 0" the run of word characters stops at the colon, giving a provider of 4
    // characters.
    const auto end = std::find_if_not(text.begin(), text.end(), isWordCharacter);
    const auto providerLength = static_cast<std::size_t>(end - text.begin());
    if (providerLength == 0)
        return std::nullopt;
    InferenceText split{text.substr(0, providerLength), std::nullopt};
    const std::string_view rest = text.substr(providerLength);
    if (rest.empty())
        return split;
    constexpr std::string_view separator = ": ";
    // std::min keeps substr in range when rest is shorter than the separator: a lone ':' yields an
    // empty device, which is refused.
    const std::string_view device = rest.substr(std::min(rest.size(), separator.size()));
    if (!rest.starts_with(separator) || device.empty() || device.find_first_of("\r\n") != std::string_view::npos)
        return std::nullopt;
    split.device = device;
    return split;
}

InferenceSelection selectInference(const InferenceProviders& providers, max::Atoms args, const char* failure)
{
    // Checked before either form, so the two-atom form also needs a symbol first.
    if (args.empty() || args[0].type() != A_SYM)
        throw std::runtime_error(failure);
    if (args.size() == 1) {
        const auto split = splitInferenceText(atom_getsym(&args[0].raw())->s_name);
        if (!split)
            throw std::runtime_error(failure);
        return chooseOr(failure, [&] {
            const InferenceProvider& provider = providers.at(split->provider, "");
            if (!split->device)
                return InferenceSelection{provider.name, {}};
            // The returned views point into providers, so that list must outlive the selection.
            return InferenceSelection{provider.name, provider.devices.at(*split->device, "").name};
        });
    }
    return chooseOr(failure, [&] {
        const InferenceProvider& provider = max::entryOf(providers, args[0].toVariant(), "");
        // Atoms after the second are ignored.
        return InferenceSelection{provider.name, max::entryOf(provider.devices, args[1].toVariant(), "").name};
    });
}

std::vector<max::atom> inferenceAtoms(std::string_view provider, std::string_view device)
{
    std::vector<max::atom> values{max::atom{provider}};
    if (!device.empty())
        values.emplace_back(device);
    return values;
}

} // namespace kx
