// The @opencl menu: one item per entry of the OpenCL device list, in list order, so that an
// item's position is the device's position.
#pragma once

#include "max/Atom.h"
#include "media/OclDeviceList.h"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace kx::max {

// The entry's name, then " (unavailable)" for a device that cannot be used, else its OpenCL
// version for a device of a platform; "off" stays bare.
inline std::string openclMenuItemText(const media::ocl_device_info& entry)
{
    if (!entry.available)
        return entry.name + " (unavailable)";
    if (!entry.platform.empty())
        return fmt::format("{} (OpenCL {}.{})", entry.name, entry.versionMajor, entry.versionMinor);
    return entry.name;
}

inline std::vector<atom> openclMenuItems(const std::vector<media::ocl_device_info>& devices)
{
    std::vector<atom> items;
    items.reserve(devices.size());
    for (const auto& entry : devices)
        items.emplace_back(std::string_view{openclMenuItemText(entry)});
    return items;
}

} // namespace kx::max
