#include "ml/GraphicsAdapters.h"

#include <fmt/format.h>

namespace kx {

std::optional<std::vector<GraphicsAdapter>> platformGraphicsAdapters()
{
    return std::vector<GraphicsAdapter>{};
}

bool isSoftwareAdapter(const GraphicsAdapter& adapter)
{
    constexpr std::uint32_t softwareFlag = 2;
    constexpr std::uint32_t basicRenderVendor = 0x1414;
    constexpr std::uint32_t basicRenderDevice = 0x8C;
    return adapter.flags == softwareFlag ||
           (adapter.vendorId == basicRenderVendor && adapter.deviceId == basicRenderDevice);
}

std::string driverVersionText(std::uint64_t version)
{
    const auto part = [version](int shift) { return static_cast<unsigned>((version >> shift) & 0xFFFF); };
    return fmt::format("{}.{}.{}.{}", part(48), part(32), part(16), part(0));
}

} // namespace kx
