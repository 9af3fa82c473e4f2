// The display adapters read from sysfs trees made as the kernel makes them.
#include "ml/SysfsAdapters.h"
#include "tests/ml/FakeSysfs.h"
#include "tests/support/TempFolder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kx::test;

// "bus description flags N version a.b.c.d|none" per adapter.
std::vector<std::string> summary(const std::vector<kx::GraphicsAdapter>& adapters)
{
    std::vector<std::string> lines;
    for (const kx::GraphicsAdapter& adapter : adapters)
        lines.push_back(fmt::format("{} {} flags {} version {}", adapter.busId, adapter.description, adapter.flags,
                                    adapter.driverVersion ? kx::driverVersionText(*adapter.driverVersion) : "none"));
    return lines;
}

// Copies a good device onto another bus and overwrites or adds the given files, so each garbled
// variant differs from nvidiaGpu in one file only.
FakePciDevice withFiles(FakePciDevice device, std::string busId, std::map<std::string, std::string> files)
{
    device.busId = std::move(busId);
    for (auto& [name, text] : files)
        device.files[name] = std::move(text);
    return device;
}

// Like withFiles, but removes one file instead.
FakePciDevice without(FakePciDevice device, std::string busId, const std::string& file)
{
    device.busId = std::move(busId);
    device.files.erase(file);
    return device;
}

// The line expected for nvidiaGpu with nvidiaModule loaded.
const std::string rtx = "0000:01:00.0 nvidia [10de:2684] flags 0 version 550.54.14.0";

TEST(SysfsAdapters, ListsTheDisplayDevicesWithTheirDriversAndVersions)
{
    FakePciDevice unbound = nvidiaGpu();
    // With the driver cleared, the description drops to the bracketed ids alone, as the unbound
    // case expects.
    unbound.driver.clear();
    struct Case {
        const char* what;
        std::vector<FakePciDevice> devices;
        std::vector<FakeModule> modules;
        std::vector<std::string> adapters;
    };
    const Case cases[]{
        {"an NVIDIA GPU whose driver publishes its version", {nvidiaGpu()}, {nvidiaModule}, {rtx}},
        {"a 3D controller whose driver publishes none",
         {nouveauGpu()},
         {},
         {"0000:02:00.0 nouveau [10de:1eb8] flags 0 version none"}},
        {"a version text that is no driver version", {nvidiaGpu()}, {{"nvidia", "1.0.2.0-k\n"}},
         {"0000:01:00.0 nvidia [10de:2684] flags 0 version none"}},
        {"a virtual machine's display, its built-in driver's module found by the driver's name",
         {virtioGpu()},
         {virtioModule},
         {"0000:00:02.0 virtio-pci [1af4:1050] flags 2 version 1.0.0.0"}},
        {"a driver whose module has another name",
         {{"0000:00:01.0", {{"class", "0x030000\n"}, {"vendor", "0x1234\n"}, {"device", "0x1111\n"}}, "bochs-drm",
           "bochs"}},
         {{"bochs", "1.0\n"}},
         {"0000:00:01.0 bochs-drm [1234:1111] flags 2 version 1.0.0.0"}},
        {"a device no driver is bound to",
         {unbound},
         {nvidiaModule},
         {"0000:01:00.0 [10de:2684] flags 0 version none"}},
        {"no display devices", {hostBridge(), networkCard()}, {}, {}},
        {"display devices among others, in bus order",
         {nouveauGpu(), networkCard(), nvidiaGpu(), hostBridge(), virtioGpu()},
         {nvidiaModule, virtioModule},
         {"0000:00:02.0 virtio-pci [1af4:1050] flags 2 version 1.0.0.0", rtx,
          "0000:02:00.0 nouveau [10de:1eb8] flags 0 version none"}},
        {"devices whose files are missing or garbled are left out",
         {nvidiaGpu(),
          without(nvidiaGpu(), "0000:04:00.0", "class"),
          without(nvidiaGpu(), "0000:05:00.0", "vendor"),
          without(nvidiaGpu(), "0000:06:00.0", "device"),
          withFiles(nvidiaGpu(), "0000:07:00.0", {{"class", "0x03zz00\n"}}),
          withFiles(nvidiaGpu(), "0000:08:00.0", {{"class", "196608\n"}}),
          withFiles(nvidiaGpu(), "0000:09:00.0", {{"vendor", "0x\n"}}),
          withFiles(nvidiaGpu(), "0000:0a:00.0", {{"device", "0x1ffffffff\n"}}),
          withFiles(nvidiaGpu(), "0000:0b:00.0", {{"vendor", ""}}),
          withFiles(nvidiaGpu(), "0000:0c:00.0", {{"class", "0x030000" + std::string(5000, ' ')}}),
          {"0000:0d:00.0", {}, "", ""}},
         {nvidiaModule},
         {rtx}},
    };
    for (const Case& c : cases) {
        const FakeSysfs sysfs(c.devices, c.modules);
        const auto adapters = kx::sysfsGraphicsAdapters(sysfs.root());
        // A tree that has PCI devices always enumerates, even to an empty list, as in the case
        // with no display devices.
        ASSERT_TRUE(adapters.has_value()) << c.what;
        EXPECT_EQ(summary(*adapters), c.adapters) << c.what;
    }
}

TEST(SysfsAdapters, ATreeWithoutPciDevicesCannotBeEnumerated)
{
    const TempFolder empty;
    // No PCI device folder gives nullopt, unlike the empty list of a tree whose devices are not
    // displays.
    EXPECT_FALSE(kx::sysfsGraphicsAdapters(empty.path()).has_value());
    // A path that does not exist gives nullopt as well.
    EXPECT_FALSE(kx::sysfsGraphicsAdapters(empty / "no-such-folder").has_value());
}

} // namespace
