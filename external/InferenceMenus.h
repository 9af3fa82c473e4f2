// The menus of @skelcompute and @mlcompute and their defaults, from the execution devices
// found at load: body tracking offers the devices published into the device menu, a
// patch's own model those of every provider the runtime offers.
#pragma once

#include "max/Atom.h"
#include "ml/InferenceDeviceMenu.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// What a menu offers when there is nothing to choose: no runtime, or no device found.
inline constexpr std::string_view inferenceDisabled = "disabled";

// One item per device of each enabled entry ("cpu: <its name>"), or the single item
// "disabled" without the runtime or without any device.
template <class Entries>
std::vector<std::string> inferenceMenu(const Entries& entries, bool runtimePresent)
{
    std::vector<std::string> items;
    if (runtimePresent)
        items = inferenceMenuItems(entries);
    if (items.empty())
        items.emplace_back(inferenceDisabled);
    return items;
}

// The provider of the menu's first item: the first enabled entry with a device; "disabled"
// when the menu offers nothing. The key lives as long as the process.
template <class Entries>
std::string_view inferenceDefault(const Entries& entries, bool runtimePresent)
{
    if (runtimePresent)
        for (const auto& entry : entries)
            if (entry.enabled && entry.devices.size() != 0)
                return entry.name;
    return inferenceDisabled;
}

// The menus and defaults of this process, by the runtime presence flags: @skelcompute from
// the published device menu, @mlcompute from the providers (set up here when the runtime
// is present and nothing has set it up yet).
std::vector<max::atom> bodyTrackingDeviceMenu();
std::vector<max::atom> machineLearningDeviceMenu();
std::string_view bodyTrackingDefault();
std::string_view machineLearningDefault();

} // namespace kx
