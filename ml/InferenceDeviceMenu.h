// The fixed table behind the body-tracking provider menu, into which the devices found at
// load are copied, and the menu items both inference menus list.
#pragma once

#include "ml/InferenceProviders.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

struct InferenceDeviceMenuEntry {
    std::string_view name;
    std::string_view description;
    std::int32_t value = 0;
    bool enabled = true;
    std::vector<InferenceDevice> devices;
};

using InferenceDeviceMenu = std::vector<InferenceDeviceMenuEntry>;

// "cpu" and "directml", without devices until publishing; written only by publishing, at
// load, and read-only afterwards.
extern InferenceDeviceMenu inferenceDeviceMenu;

// For each provider in order, the first enabled menu entry whose name contains the
// provider's name (ignoring case) takes a copy of its devices and stays enabled only when
// the provider is; providers without an entry are skipped.
void publishDevices(InferenceDeviceMenu& menu, const InferenceProviders& providers);

// Sets the runtime up and publishes its providers into inferenceDeviceMenu; called once at
// load when the runtime is present. Throws what copying throws.
void publishInferenceDevices();

// One item per enabled entry and device: the entry's name, then ": " and the device's name
// when it has one. An entry without devices gives no item.
template <class Entries>
std::vector<std::string> inferenceMenuItems(const Entries& entries)
{
    std::vector<std::string> items;
    for (const auto& entry : entries) {
        if (!entry.enabled)
            continue;
        for (const InferenceDevice& device : entry.devices)
            items.push_back(device.name.empty() ? std::string(entry.name)
                                                : std::string(entry.name) + ": " + device.name);
    }
    return items;
}

} // namespace kx
