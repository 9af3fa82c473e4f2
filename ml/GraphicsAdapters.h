// The graphics adapters of the machine as inference discovery needs them. Adapters are the
// platform's: on Windows its adapter enumeration lists them, here the kernel's sysfs does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// The flag of a software rasteriser.
inline constexpr std::uint32_t softwareAdapterFlag = 2;

struct GraphicsAdapter {
    std::string description; // UTF-8
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
    std::uint32_t flags = 0;
    // The user-mode driver version; none when it cannot be read, and such an adapter is
    // never listed.
    std::optional<std::uint64_t> driverVersion;
    // The PCI bus id "dddd:bb:dd.f", by which the CUDA driver finds the adapter's device.
    std::string busId;
};

// The adapters in enumeration order; none when the enumeration cannot be started.
using GraphicsAdapterSource = std::function<std::optional<std::vector<GraphicsAdapter>>()>;

// This platform's adapters: the display devices that "/sys" lists.
std::optional<std::vector<GraphicsAdapter>> platformGraphicsAdapters();

// A software rasteriser: flags exactly 2 (the software flag alone), or the basic render
// driver (vendor 0x1414, device 0x8C).
bool isSoftwareAdapter(const GraphicsAdapter& adapter);

// The four 16-bit parts of a driver version, high to low, as "a.b.c.d".
std::string driverVersionText(std::uint64_t version);

// A driver's version text "a", "a.b", "a.b.c" or "a.b.c.d" of decimal numbers up to 65535,
// as those parts high to low, the missing ones 0; none for any other text.
std::optional<std::uint64_t> parseDriverVersion(std::string_view text);

} // namespace kx
