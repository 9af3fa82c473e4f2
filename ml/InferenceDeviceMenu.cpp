/*
 * Fills the provider menu's table with the devices that the inference runtime reports, once at
 * load, matching each provider to a menu entry by name.
 */
#include "ml/InferenceDeviceMenu.h"

namespace kx {

InferenceDeviceMenu inferenceDeviceMenu{
    {"cpu", "CPU only", 0, true, {}},
    {"directml", "Windows GPU", 0, true, {}},
};

void publishDevices(InferenceDeviceMenu& menu, const InferenceProviders& providers)
{
    for (const InferenceProvider& provider : providers) {
        if (provider.name.empty())
            continue;
        for (InferenceDeviceMenuEntry& entry : menu) {
            if (!entry.enabled || !utility::containsIgnoringCase(entry.name, provider.name))
                continue;
            entry.devices.assign(provider.devices.begin(), provider.devices.end());
            entry.enabled = entry.enabled && provider.enabled;
            // A provider fills one entry at most, but an entry that stays enabled can still be
            // filled again by a later provider whose name it also contains.
            break;
        }
    }
}

void publishInferenceDevices()
{
    publishDevices(inferenceDeviceMenu, inferenceProviders(true));
}

} // namespace kx
