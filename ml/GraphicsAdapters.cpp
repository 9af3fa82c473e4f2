/*
 * Lists this platform's adapters from sysfs, tells software rasterisers apart, and converts a
 * driver version between its packed 64-bit form and dotted text.
 */
#include "ml/GraphicsAdapters.h"

#include "ml/SysfsAdapters.h"

#include <fmt/format.h>

#include <charconv>

namespace kx {

std::optional<std::vector<GraphicsAdapter>> platformGraphicsAdapters()
{
    return sysfsGraphicsAdapters("/sys");
}

bool isSoftwareAdapter(const GraphicsAdapter& adapter)
{
    constexpr std::uint32_t basicRenderVendor = 0x1414;
    constexpr std::uint32_t basicRenderDevice = 0x8C;
    // Compares flags as a whole value, not as a bit test, so flags 3 does not count as software.
    return adapter.flags == softwareAdapterFlag ||
           (adapter.vendorId == basicRenderVendor && adapter.deviceId == basicRenderDevice);
}

std::string driverVersionText(std::uint64_t version)
{
    const auto part = [version](int shift) { return static_cast<unsigned>((version >> shift) & 0xFFFF); };
    return fmt::format("{}.{}.{}.{}", part(48), part(32), part(16), part(0));
}

std::optional<std::uint64_t> parseDriverVersion(std::string_view text)
{
    constexpr int parts = 4;
    constexpr std::uint32_t largestPart = 0xFFFF;
    std::uint64_t version = 0;
    // Each part fills 16 bits, high part first. For example, "1.2" puts 1 at shift 48 and then 2
    // at shift 32 before returning at the missing dot.
    for (int shift = 48; shift >= 0; shift -= 64 / parts) {
        const std::size_t dot = text.find('.');
        const std::string_view digits = text.substr(0, dot);
        std::uint32_t part = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), part);
        // Rejects empty parts, so "", "1." and "1..2" all give none.
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || part > largestPart)
            return std::nullopt;
        version |= std::uint64_t{part} << shift;
        if (dot == std::string_view::npos)
            return version;
        text.remove_prefix(dot + 1);
    }
    return std::nullopt; // a fifth part
}

} // namespace kx
