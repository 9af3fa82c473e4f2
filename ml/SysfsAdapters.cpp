#include "ml/SysfsAdapters.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace kx {
namespace {

namespace fs = std::filesystem;

// Kernel attributes fit one page; anything longer is not one.
constexpr std::size_t largestAttribute = 4096;

// An attribute file's text without its trailing newline; none when it cannot be read.
std::optional<std::string> readAttribute(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open())
        return std::nullopt;
    std::string text(largestAttribute + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad() || !in.eof()) // a read error (a folder, say), or longer than any attribute
        return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    text.erase(text.find_last_not_of(" \t\n") + 1);
    return text;
}

// A number the kernel writes as "0x" and hexadecimal digits.
std::optional<std::uint32_t> readHex(const fs::path& file)
{
    const auto text = readAttribute(file);
    constexpr std::string_view prefix = "0x";
    if (!text || !text->starts_with(prefix) || text->size() == prefix.size())
        return std::nullopt;
    const char* const end = text->data() + text->size();
    std::uint32_t value = 0;
    const auto [last, error] = std::from_chars(text->data() + prefix.size(), end, value, 16);
    if (error != std::errc{} || last != end)
        return std::nullopt;
    return value;
}

// The last part of a sysfs link's target: a driver's or a module's name.
std::string linkName(const fs::path& link)
{
    std::error_code error;
    return fs::read_symlink(link, error).filename().string();
}

// A driver's module is named by its link, which built-in drivers may lack; module names
// then are the driver's with '_' for '-' ("virtio-pci" is "virtio_pci").
std::optional<std::uint64_t> moduleVersion(const fs::path& sysfsRoot, const fs::path& device, const std::string& driver)
{
    if (driver.empty())
        return std::nullopt;
    std::string module = linkName(device / "driver" / "module");
    if (module.empty()) {
        module = driver;
        std::replace(module.begin(), module.end(), '-', '_');
    }
    const auto text = readAttribute(sysfsRoot / "module" / module / "version");
    return text ? parseDriverVersion(*text) : std::nullopt;
}

// Emulated display devices of virtual machines: QEMU's standard VGA, virtio and QXL,
// VMware, VirtualBox and Hyper-V. A GPU passed through to a machine keeps its maker's id.
bool isVirtualDisplayVendor(std::uint32_t vendor)
{
    constexpr std::array<std::uint32_t, 6> vendors{0x1234, 0x1AF4, 0x1B36, 0x15AD, 0x80EE, 0x1414};
    return std::find(vendors.begin(), vendors.end(), vendor) != vendors.end();
}

std::optional<GraphicsAdapter> displayAdapter(const fs::path& sysfsRoot, const fs::path& device)
{
    constexpr std::uint32_t displayClass = 0x03;
    const auto deviceClass = readHex(device / "class");
    if (!deviceClass || *deviceClass >> 16 != displayClass)
        return std::nullopt;
    const auto vendorId = readHex(device / "vendor");
    const auto deviceId = readHex(device / "device");
    if (!vendorId || !deviceId)
        return std::nullopt;
    const std::string driver = linkName(device / "driver");
    const std::string ids = fmt::format("[{:04x}:{:04x}]", *vendorId, *deviceId);
    return GraphicsAdapter{driver.empty() ? ids : fmt::format("{} {}", driver, ids),
                           *vendorId,
                           *deviceId,
                           isVirtualDisplayVendor(*vendorId) ? softwareAdapterFlag : 0,
                           moduleVersion(sysfsRoot, device, driver),
                           device.filename().string()};
}

} // namespace

std::optional<std::vector<GraphicsAdapter>> sysfsGraphicsAdapters(const fs::path& sysfsRoot)
{
    std::error_code error;
    std::vector<fs::path> devices;
    for (fs::directory_iterator it(sysfsRoot / "bus" / "pci" / "devices", error), end; !error && it != end;
         it.increment(error))
        devices.push_back(it->path());
    if (error)
        return std::nullopt;
    std::sort(devices.begin(), devices.end());

    std::vector<GraphicsAdapter> adapters;
    for (const fs::path& device : devices) {
        if (auto adapter = displayAdapter(sysfsRoot, device))
            adapters.push_back(std::move(*adapter));
    }
    return adapters;
}

} // namespace kx
