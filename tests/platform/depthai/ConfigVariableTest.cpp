// The registry made from the file that KX_DAISIM_CONFIG names. Its own program, so that
// the registry is made here, after the variable is set.
#include <cstdlib>

#include <gtest/gtest.h>

#include "daisim/daisim.hpp"
#include "depthai/depthai.hpp"

namespace {

TEST(ConfigVariable, NamedFileReplacesTheDefaultDevice)
{
    ::setenv(daisim::configVariable, KX_DAISIM_TEST_CONFIG, 1);
    auto devices = dai::DeviceBase::getAllAvailableDevices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].mxid, "0000000000000000C3");
    EXPECT_EQ(devices[0].state, X_LINK_BOOTLOADER);
    EXPECT_EQ(devices[1].name, "1.3");
    EXPECT_EQ(daisim::registry().timeScale(), 0.25);

    dai::Device device(devices[1]);
    EXPECT_EQ(device.getProductName(), "OAK-D-LITE");
    EXPECT_EQ(device.getUsbSpeed(), dai::UsbSpeed::SUPER);
    EXPECT_EQ(device.getBootloaderVersion(), dai::Version(0, 0, 20));
}

} // namespace
