// The @opencl menu items made from the OpenCL device list.
#include "max/OpenCLMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(OpenCLMenu, ItemsNameTheDeviceAndItsVersionOrUnavailability)
{
    const std::vector<std::pair<kx::media::ocl_device_info, std::string>> cases{
        {{"", 0, "off", 0, 0, true}, "off"},
        {{"disabled", 0, "default=disabled", 0, 0, false}, "default=disabled (unavailable)"},
        {{"GenuineIntel", 0, "default=cpu", 3, 0, true}, "default=cpu (OpenCL 3.0)"},
        {{"Portable", 0, "cpu", 1, 2, true}, "cpu (OpenCL 1.2)"},
        {{"Portable", 1, "busy", 3, 0, false}, "busy (unavailable)"},
        // A platform whose name begins with no letter has no platform part: no version shown.
        {{"", 2, "odd", 2, 1, true}, "odd"},
    };
    std::vector<kx::media::ocl_device_info> devices;
    for (const auto& [entry, text] : cases) {
        EXPECT_EQ(kx::max::openclMenuItemText(entry), text);
        devices.push_back(entry);
    }
    const auto items = kx::max::openclMenuItems(devices);
    ASSERT_EQ(items.size(), cases.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(fmt::format("{}", items[i]), cases[i].second) << "item " << i;
}

} // namespace
