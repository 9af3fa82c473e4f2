// Which adapters are software rasterisers, how a driver version is read and written, and
// the adapters of this machine.
#include "ml/GraphicsAdapters.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

// The cases cover both ways to be software: flags equal to exactly 2 (3 holds that bit and still
// counts as hardware), or the one vendor and device pair that is software whatever its flags; a
// neighbouring device or vendor number is not.
TEST(GraphicsAdapters, SoftwareAdaptersAreTheSoftwareFlagAloneOrTheBasicRenderDriver)
{
    struct Case {
        std::uint32_t flags, vendor, device;
        bool software;
    };
    const Case cases[]{
        {0, 0x10DE, 0x2684, false}, // a hardware GPU
        {2, 0x10DE, 0x2684, true},  // the software flag alone
        {3, 0x10DE, 0x2684, false}, // the flags must equal 2, not merely hold it
        {1, 0x10DE, 0x2684, false},
        {0, 0x1414, 0x8C, true}, // the basic render driver, whatever its flags
        {3, 0x1414, 0x8C, true},
        {0, 0x1414, 0x8D, false}, // another device of that vendor
        {0, 0x1415, 0x8C, false},
    };
    for (const Case& c : cases) {
        // Only vendor, device and flags change from case to case; the name, the other number and
        // the bus id stay fixed, so they cannot decide the answer.
        kx::GraphicsAdapter adapter{"adapter", c.vendor, c.device, c.flags, 1, "0000:01:00.0"};
        EXPECT_EQ(kx::isSoftwareAdapter(adapter), c.software)
            << "flags " << c.flags << " vendor " << c.vendor << " device " << c.device;
    }
}

// Parts are 16 bits each, the highest first: 0x001F'0000'000F'0E27 splits into 0x001F, 0x0000,
// 0x000F and 0x0E27, written 31.0.15.3623; all ones gives 65535 in every part.
TEST(GraphicsAdapters, DriverVersionsAreFourSixteenBitPartsHighToLow)
{
    struct Case {
        std::uint64_t version;
        const char* text;
    };
    const Case cases[]{
        {0x001F'0000'000F'0E27, "31.0.15.3623"},
        {0, "0.0.0.0"},
        {0xFFFF'FFFF'FFFF'FFFF, "65535.65535.65535.65535"},
        {0x0001'0002'0003'0004, "1.2.3.4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::driverVersionText(c.version), c.text);
}

TEST(GraphicsAdapters, DriverVersionTextsAreOneToFourSixteenBitParts)
{
    struct Case {
        const char* text;
        const char* version; // none when the text is no version
    };
    const Case cases[]{
        {"550.54.14", "550.54.14.0"},
        {"1", "1.0.0.0"},
        {"2.20", "2.20.0.0"},
        {"31.0.15.3623", "31.0.15.3623"},
        {"65535.65535.65535.65535", "65535.65535.65535.65535"},
        {"007.0", "7.0.0.0"},
        {"", nullptr},
        {"1.0.2.0-k", nullptr},
        {"1.2.3.4.5", nullptr},
        {"65536", nullptr},
        {"1.99999999999999999999", nullptr},
        {"1..2", nullptr},
        {"1.", nullptr},
        {".1", nullptr},
        {"-1", nullptr},
        {"+1", nullptr},
        {" 1", nullptr},
        {"1 ", nullptr},
        {"0x10", nullptr},
        {"v1.2", nullptr},
    };
    for (const Case& c : cases) {
        const auto version = kx::parseDriverVersion(c.text);
        const auto written = version ? std::optional(kx::driverVersionText(*version)) : std::nullopt;
        EXPECT_EQ(written, c.version ? std::optional<std::string>(c.version) : std::nullopt) << '"' << c.text << '"';
    }
}

TEST(GraphicsAdapters, ThisPlatformListsTheDisplayDevicesOfSysfs)
{
    const std::filesystem::path devices = "/sys/bus/pci/devices";
    // Skipped where no PCI listing exists; elsewhere each listed adapter must name a bus id
    // present under that folder, which shows no adapter is made up but not that every display
    // device was found.
    if (!std::filesystem::is_directory(devices))
        GTEST_SKIP() << "this machine's sysfs lists no PCI bus";
    const auto adapters = kx::platformGraphicsAdapters();
    ASSERT_TRUE(adapters.has_value());
    for (const kx::GraphicsAdapter& adapter : *adapters)
        EXPECT_TRUE(std::filesystem::exists(devices / adapter.busId)) << adapter.busId;
}

} // namespace
