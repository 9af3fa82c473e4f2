// The @skelcompute and @mlcompute menus and defaults from the devices found at load.
#include "external/InferenceMenus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;

const kx::InferenceDevice cpu{"Intel(R) Core(TM) i7", "", -2};
const kx::InferenceDevice rtx{"NVIDIA RTX", "31.0.15.3623", 0};
const kx::InferenceDevice arc{"Intel Arc", "31.0.101.4", 2};
// A device with an empty name is listed by its entry's name alone, so the last case below expects
// "directml" with no colon.
const kx::InferenceDevice unnamed{"", "", 1};

// Each case gives the entries with their enabled flag and devices, whether the runtime is present,
// and the menu and default expected. When the runtime is missing, or no enabled entry has a
// device, both the menu and the default are the single item "disabled".
TEST(InferenceMenus, OfferTheDevicesFoundOrTheSingleItemDisabled)
{
    struct Case {
        const char* name;
        kx::InferenceDeviceMenu entries;
        bool runtimePresent;
        Items menu;
        std::string_view choice;
    };
    // An item reads "entry: device", one for each device of each enabled entry, in list order. The
    // default is the first entry that gets an item, so a disabled cpu entry makes directml the
    // default.
    const std::vector<Case> cases{
        {"nothing published", {{"cpu", "CPU only", 0, true, {}}, {"directml", "Windows GPU", 0, true, {}}}, true,
         {"disabled"}, "disabled"},
        {"no runtime", {{"cpu", "CPU only", 0, true, {cpu}}}, false, {"disabled"}, "disabled"},
        {"the cpu", {{"cpu", "CPU only", 0, true, {cpu}}, {"directml", "Windows GPU", 0, true, {}}}, true,
         {"cpu: Intel(R) Core(TM) i7"}, "cpu"},
        {"every device of every enabled entry, in order",
         {{"cpu", "CPU only", 0, true, {cpu}}, {"directml", "Windows GPU", 0, true, {rtx, arc}}}, true,
         {"cpu: Intel(R) Core(TM) i7", "directml: NVIDIA RTX", "directml: Intel Arc"}, "cpu"},
        {"a disabled entry is neither listed nor chosen",
         {{"cpu", "CPU only", 0, false, {cpu}}, {"directml", "Windows GPU", 0, true, {arc}}}, true,
         {"directml: Intel Arc"}, "directml"},
        {"an entry without devices is passed over",
         {{"cpu", "CPU only", 0, true, {}}, {"directml", "Windows GPU", 0, true, {unnamed}}}, true, {"directml"},
         "directml"},
    };
    // SCOPED_TRACE puts the case name on any failure, so one loop can check every case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kx::inferenceMenu(c.entries, c.runtimePresent), c.menu);
        EXPECT_EQ(kx::inferenceDefault(c.entries, c.runtimePresent), c.choice);
    }
}

// The provider list has the same shape, so @mlcompute is made the same way from it.
TEST(InferenceMenus, ListTheProvidersLikeTheDeviceMenu)
{
    // Two providers naming the same device still get an item each.
    const kx::InferenceProviders providers{
        {"cpu", "CPU only", 0, true, {cpu}},
        {"cuda", "NVIDIA GPU", 0, true, {rtx}},
        {"tensor", "NVIDIA GPU", 0, true, {rtx}},
    };
    EXPECT_EQ(kx::inferenceMenu(providers, true),
              (Items{"cpu: Intel(R) Core(TM) i7", "cuda: NVIDIA RTX", "tensor: NVIDIA RTX"}));
    EXPECT_EQ(kx::inferenceDefault(providers, true), "cpu");
    // An empty provider list gives the disabled menu, just as a device menu with nothing published
    // does.
    EXPECT_EQ(kx::inferenceMenu(kx::InferenceProviders{}, true), Items{"disabled"});
}

} // namespace
