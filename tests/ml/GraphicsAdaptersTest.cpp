// Which adapters are software rasterisers, and how a driver version is written.
#include "ml/GraphicsAdapters.h"

#include <gtest/gtest.h>

namespace {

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
        kx::GraphicsAdapter adapter{"adapter", c.vendor, c.device, c.flags, 1, "0000:01:00.0"};
        EXPECT_EQ(kx::isSoftwareAdapter(adapter), c.software)
            << "flags " << c.flags << " vendor " << c.vendor << " device " << c.device;
    }
}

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

TEST(GraphicsAdapters, ThisPlatformEnumeratesNoAdapter)
{
    const auto adapters = kx::platformGraphicsAdapters();
    ASSERT_TRUE(adapters.has_value());
    EXPECT_TRUE(adapters->empty());
}

} // namespace
