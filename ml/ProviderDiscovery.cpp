/*
 * Turns the runtime's offered execution provider names into the system's providers with their
 * devices. Each GPU search runs through `searched`, so an exception drops only that provider. The
 * CUDA devices are found once and reused by the two TensorRT providers.
 */
#include "ml/ProviderDiscovery.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace kx {
namespace {

using Devices = std::vector<InferenceDevice>;

InferenceProvider provider(std::string_view name, std::string_view description, Devices devices)
{
    return {name, description, 0, true, utility::symbolic_vector<InferenceDevice>(std::move(devices))};
}

// A failing search leaves its provider out rather than ending the discovery: the CPU
// provider, and with it every run, must not depend on a graphics driver.
template <class Search>
std::optional<Devices> searched(Search search) noexcept
{
    try {
        return search();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The adapter's position in the full enumeration, software and driverless adapters included,
// becomes the device index, so indices can skip: with adapters [software, GPU A, GPU B] the
// devices get indices 1 and 2. An absent source or a failed enumeration gives none, and so no
// DirectML provider. An enumeration without hardware adapters gives an empty list, and the
// provider is still made.
std::optional<Devices> directmlDevices(const GraphicsAdapterSource& adapters)
{
    const auto listed = adapters ? adapters() : std::nullopt;
    if (!listed)
        return std::nullopt;
    Devices devices;
    for (std::size_t position = 0; position < listed->size(); ++position) {
        const GraphicsAdapter& adapter = (*listed)[position];
        if (isSoftwareAdapter(adapter) || !adapter.driverVersion)
            continue;
        devices.push_back({adapter.description, driverVersionText(*adapter.driverVersion),
                           static_cast<std::int64_t>(position)});
    }
    return devices;
}

} // namespace

InferenceProviders discoverProviders(const std::vector<std::string>& available, const InferencePlatform& platform)
{
    const auto offered = [&available](std::string_view name) {
        return std::find(available.begin(), available.end(), name) != available.end();
    };
    std::vector<InferenceProvider> providers;
    if (offered("CPUExecutionProvider"))
        providers.push_back(provider("cpu", "CPU only", {{platform.cpuBrand, "", -2}}));

    Devices cuda;
    if (offered("CUDAExecutionProvider")) {
        // A failed search counts as no devices, so neither cuda nor the TensorRT providers below
        // are made.
        cuda = searched([&] { return findCudaDevices(platform.adapters, platform.cudaLibrary); }).value_or(Devices{});
        if (!cuda.empty())
            providers.push_back(provider("cuda", "NVIDIA GPU", cuda));
    }
    if (offered("DmlExecutionProvider")) {
        if (auto devices = searched([&] { return directmlDevices(platform.adapters); }))
            providers.push_back(provider("directml", "default; Windows GPU", std::move(*devices)));
    }
    if (!cuda.empty() && offered("TensorrtExecutionProvider")) {
        providers.push_back(provider("tensor", "NVIDIA GPU", cuda));
        providers.push_back(provider("tensor_fp16", "NVIDIA GPU + fp16", cuda));
    }
    return InferenceProviders(std::move(providers));
}

} // namespace kx
