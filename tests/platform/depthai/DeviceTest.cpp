// Opening devices and what an open device reports about itself.
#include <type_traits>

#include "SimFixture.h"

namespace {

using kx::test::SimRegistry;
using Devices = SimRegistry;

TEST_F(Devices, ASecondOpenOfAnOpenDeviceFailsAndCloseMakesItAvailable)
{
    auto handle = daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd"));
    const auto found = info(handle.mxid());
    // One text covers both a device in use and one that is absent, as the last block of this test
    // shows.
    const std::string text = "Device 0000000000000000A1 is not available (in use or disconnected)";
    {
        dai::Device first(found);
        EXPECT_TRUE(handle.isOpen());
        // Attempt 0 tries a second Device and attempt 1 a DeviceBootloader; both must be refused
        // while the first is open.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                if (attempt == 0)
                    dai::Device second(found);
                else
                    dai::DeviceBootloader bootloader(found);
                // ADD_FAILURE, not FAIL, so the loop still runs its second attempt.
                ADD_FAILURE() << "opened twice";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(e.what(), text);
            }
        }
    }
    // Destroying the Device at the end of its scope closes it.
    EXPECT_FALSE(handle.isOpen());
    dai::Device again(found);
    // Two opens that succeeded, first and again; the refused attempts do not count.
    EXPECT_EQ(handle.openCount(), 2);

    try {
        // Neither this MxId nor this name is in the registry, and opening gives the same text as a
        // device in use.
        dai::Device absent(
            dai::DeviceInfo("1.9", "0000000000000000FF", X_LINK_UNBOOTED, X_LINK_USB_VSC, X_LINK_MYRIAD_X, X_LINK_SUCCESS));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Device 0000000000000000FF is not available (in use or disconnected)");
    }
}

TEST_F(Devices, TwoDevicesOpenSideBySideAndOpenFaultsThrowTheirText)
{
    daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd"));
    auto broken = daisim::registry().add(spec("0000000000000000B2", "1.4", "oakdpro"));
    dai::Device first(info("0000000000000000A1"));
    dai::Device second(info("0000000000000000B2"));
    EXPECT_EQ(first.getProductName(), "OAK-D");
    EXPECT_EQ(second.getProductName(), "OAK-D-PRO");
    second.close();
    EXPECT_TRUE(second.isClosed());
    // Calls on a closed device throw instead of answering from stale state.
    EXPECT_THROW(second.getProductName(), std::runtime_error);
    // openThrows makes the constructor throw exactly this text.
    broken.updateFaults([](daisim::Faults& f) { f.openThrows = "X_LINK_COMMUNICATION_NOT_OPEN"; });
    try {
        dai::Device device(info("0000000000000000B2"));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "X_LINK_COMMUNICATION_NOT_OPEN");
    }
    // A failed open leaves the device closed, so it is not held afterwards.
    EXPECT_FALSE(broken.isOpen());
}

TEST_F(Devices, PresetsReportTheirProductFacts)
{
    using CI = dai::ConnectionInterface;
    // What each preset must report. An empty imu means no IMU, and bootloader is the version
    // string, or nullopt when none is reported.
    struct Case {
        const char* preset;
        const char* name;
        const char* product;
        std::vector<std::string> cameras;
        std::string imu;
        bool projector;
        std::vector<CI> interfaces;
        dai::UsbSpeed speed;
        XLinkDeviceState_t state;
        std::optional<std::string> bootloader;
    } cases[] = {
        {"oakd", "1.3", "OAK-D", {"color", "left", "right"}, "BMI270", false, {CI::USB}, dai::UsbSpeed::SUPER,
         X_LINK_UNBOOTED, "0.0.26"},
        {"oakdpro", "1.3", "OAK-D-PRO", {"color", "left", "right"}, "BMI270", true, {CI::USB}, dai::UsbSpeed::SUPER,
         X_LINK_UNBOOTED, "0.0.28"},
        {"oakdlite", "1.3", "OAK-D-LITE", {"color", "left", "right"}, "", false, {CI::USB}, dai::UsbSpeed::HIGH,
         X_LINK_UNBOOTED, std::nullopt},
        {"oakdpropoe", "169.254.1.222", "OAK-D-PRO-POE", {"color", "left", "right"}, "BMI270", true, {CI::ETHERNET},
         dai::UsbSpeed::UNKNOWN, X_LINK_BOOTLOADER, "0.0.24"},
        {"oak1", "1.3", "OAK-1", {"color"}, "", false, {CI::USB}, dai::UsbSpeed::SUPER, X_LINK_UNBOOTED,
         std::nullopt},
        {"wifi", "192.168.1.50", "OAK-D-WIFI", {"color", "left", "right"}, "BMI270", false, {CI::WIFI},
         dai::UsbSpeed::UNKNOWN, X_LINK_BOOTLOADER, std::nullopt},
        {"tof", "1.3", "OAK-TOF", {"tof"}, "", false, {CI::USB}, dai::UsbSpeed::SUPER, X_LINK_UNBOOTED,
         std::nullopt},
        {"usbeth", "1.3", "OAK-D-USB-ETH", {"color", "left", "right"}, "BMI270", false, {CI::USB, CI::ETHERNET},
         dai::UsbSpeed::SUPER, X_LINK_UNBOOTED, std::nullopt},
    };
    // The registry is cleared per case so every preset is listed under the same MxId.
    for (const auto& c : cases) {
        daisim::registry().clear();
        daisim::registry().add(spec("0000000000000000A1", c.name, c.preset));
        const auto found = info("0000000000000000A1");
        // The state comes from discovery, before opening: the network presets show
        // X_LINK_BOOTLOADER.
        EXPECT_EQ(found.state, c.state) << c.preset;
        dai::Device device(found);
        EXPECT_EQ(device.getProductName(), c.product);
        std::vector<std::string> cameras;
        for (const auto& f : device.getConnectedCameraFeatures())
            cameras.push_back(f.name);
        EXPECT_EQ(cameras, c.cameras) << c.preset;
        EXPECT_EQ(device.getConnectedIMU(), c.imu) << c.preset;
        // A projector shows up as a non-empty list of IR drivers.
        EXPECT_EQ(device.getIrDrivers().empty(), !c.projector) << c.preset;
        EXPECT_EQ(device.getConnectionInterfaces(), c.interfaces) << c.preset;
        EXPECT_EQ(device.getUsbSpeed(), c.speed) << c.preset;
        const auto bootloader = device.getBootloaderVersion();
        // The optional Version is turned into an optional string so it compares against the
        // table's text.
        EXPECT_EQ(bootloader ? std::optional(bootloader->toString()) : std::nullopt, c.bootloader) << c.preset;
    }
}

TEST_F(Devices, FaultsOverrideWhatTheDeviceReports)
{
    auto handle = daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd"));
    handle.updateFaults([](daisim::Faults& f) {
        // Faults replace the preset's own answers.
        f.productName = "OAK-D-S2";
        f.usbSpeed = dai::UsbSpeed::HIGH;
        f.bootloaderVersionNone = true;
    });
    dai::Device device(info(handle.mxid()));
    EXPECT_EQ(device.getProductName(), "OAK-D-S2");
    EXPECT_EQ(device.getUsbSpeed(), dai::UsbSpeed::HIGH);
    EXPECT_FALSE(device.getBootloaderVersion().has_value());
    // The IMU firmware versions are not touched by these faults and come from the preset; compare
    // 3.1.0 for the PoE preset at the end of the file.
    EXPECT_EQ(device.getIMUFirmwareVersion(), dai::Version(3, 2, 0));
    EXPECT_EQ(device.getEmbeddedIMUFirmwareVersion(), dai::Version(3, 2, 0));
    device.setSystemInformationLoggingRate(0);
    // The rate given to the device is recorded on the handle, so a test can read it back.
    EXPECT_EQ(handle.systemInformationLoggingRate(), 0.0f);
}

TEST_F(Devices, ProjectorsAreRecordedOnlyWhereTheDeviceHasDrivers)
{
    auto plain = daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd"));
    auto pro = daisim::registry().add(spec("0000000000000000B2", "1.4", "oakdpro"));
    {
        dai::Device device(info(plain.mxid()));
        // No IR drivers, so the call returns false.
        EXPECT_FALSE(device.setIrLaserDotProjectorIntensity(0.5f));
    }
    dai::Device device(info(pro.mxid()));
    EXPECT_TRUE(device.setIrLaserDotProjectorIntensity(0.25f));
    EXPECT_TRUE(device.setIrFloodLightIntensity(1.5f, 1));
    const auto projector = pro.projector();
    EXPECT_EQ(projector.dotIntensity, 0.25f);
    // -1 is what stays recorded when no mask is given.
    EXPECT_EQ(projector.dotMask, -1);
    // Intensities above 1 are clamped before they are recorded.
    EXPECT_EQ(projector.floodIntensity, 1.0f) << "clamped to 0..1";
    EXPECT_EQ(projector.floodMask, 1);
    pro.updateFaults([](daisim::Faults& f) { f.projectorReturnsFalse = true; });
    // With this fault the call returns false; the recorded dot intensity stays 0.25, as checked at
    // the end.
    EXPECT_FALSE(device.setIrLaserDotProjectorIntensity(0.9f));
    pro.updateFaults([](daisim::Faults& f) { f.projectorThrows = "I2C error"; });
    // The fault text is thrown as std::runtime_error.
    EXPECT_THROW(device.setIrFloodLightIntensity(0.1f), std::runtime_error);
    // Neither failed call changed what was recorded.
    EXPECT_EQ(pro.projector().dotIntensity, 0.25f);
}

// The flag that allows flashing takes a bool only: a number or a path does not slip into it.
static_assert(std::is_constructible_v<dai::DeviceBootloader, const dai::DeviceInfo&, bool>);
// An int would otherwise convert to bool and pick the flashing overload without anyone saying so.
static_assert(!std::is_constructible_v<dai::DeviceBootloader, const dai::DeviceInfo&, int>);
// Same for a string literal, which would convert to bool as a non-null pointer.
static_assert(!std::is_constructible_v<dai::DeviceBootloader, const dai::DeviceInfo&, const char*>);

TEST_F(Devices, BootloaderAnswersFromThePresetRecords)
{
    daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd"));
    auto poe = daisim::registry().add(spec("0000000000000000B2", "169.254.1.222", "oakdpropoe"));
    // A static call: it needs no device and answers with 0.0.28.
    EXPECT_EQ(dai::DeviceBootloader::getEmbeddedBootloaderVersion(), dai::Version(0, 0, 28));
    {
        const auto usbInfo = info("0000000000000000A1");
        // Opening the bootloader holds the device, as an open Device does.
        dai::DeviceBootloader usb(usbInfo);
        EXPECT_EQ(usb.getType(), dai::DeviceBootloader::Type::USB);
        // The oakd preset records no flashed bootloader, so the optional is empty.
        EXPECT_FALSE(usb.getFlashedVersion().has_value());
        EXPECT_THROW(dai::Device{usbInfo}, std::runtime_error) << "held by the bootloader";
        // While held, lookup by MxId also reports no device.
        EXPECT_FALSE(std::get<0>(dai::DeviceBase::getDeviceByMxId(usbInfo.mxid)));
    }
    {
        // true is the allow-flash flag that the static_asserts above hold to a bool.
        dai::DeviceBootloader network(info(poe.mxid()), true);
        EXPECT_EQ(network.getType(), dai::DeviceBootloader::Type::NETWORK);
        // The flashed version is the PoE preset's recorded 0.0.24.
        EXPECT_EQ(network.getFlashedVersion(), dai::Version(0, 0, 24));
        EXPECT_TRUE(network.isUserBootloaderSupported());
    }
    poe.updateFaults([](daisim::Faults& f) {
        f.bootloaderType = dai::DeviceBootloader::Type::USB;
        // flashedVersionEqual makes the flashed version report the embedded 0.0.28 instead of the
        // preset's 0.0.24.
        f.flashedVersionEqual = true;
    });
    {
        dai::DeviceBootloader network(info(poe.mxid()));
        EXPECT_EQ(network.getType(), dai::DeviceBootloader::Type::USB);
        EXPECT_EQ(network.getFlashedVersion(), dai::Version(0, 0, 28));
    }
    poe.updateFaults([](daisim::Faults& f) { f.bootloaderConnectThrows = "Bootloader not responding"; });
    // Connecting to the bootloader throws the fault's text as std::runtime_error.
    EXPECT_THROW(dai::DeviceBootloader{info(poe.mxid())}, std::runtime_error);
    // The fault hits only the bootloader: the same device still opens as a Device.
    dai::Device device(info(poe.mxid()));
    EXPECT_EQ(device.getIMUFirmwareVersion(), dai::Version(3, 1, 0));
}

} // namespace
