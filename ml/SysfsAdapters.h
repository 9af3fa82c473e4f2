// The display adapters that the Linux kernel lists in sysfs, as graphics adapters.
#pragma once

#include "ml/GraphicsAdapters.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace kx {

// The PCI devices of display class (0x03xxxx) under `sysfsRoot`/bus/pci/devices, in bus-id
// order, each with its folder's name as bus id and, the kernel knowing no better name, its
// driver's name and ids as description ("nvidia [10de:2684]"). The version is the one the
// driver's module publishes in `sysfsRoot`/module/<module>/version, none where it publishes
// none that reads as a driver version. The display devices of virtual machines carry the
// software flag: they have no compute of their own. A device whose class, vendor or device
// id cannot be read is left out; none at all when the devices folder cannot be read.
std::optional<std::vector<GraphicsAdapter>> sysfsGraphicsAdapters(const std::filesystem::path& sysfsRoot);

} // namespace kx
