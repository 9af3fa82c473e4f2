// The body-tracking menu table as publishing fills it, and the items both menus list.
#include "ml/InferenceDeviceMenu.h"
#include "ml/InferenceRuntime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;

// Each device is its name, detail and index; the CPU's index -2 and empty detail match what the
// runtime gives its CPU device.
const kx::InferenceDevice cpuDevice{"Intel(R) Core(TM) i7", "", -2};
const kx::InferenceDevice rtx{"NVIDIA RTX", "31.0.15.3623", 0};
const kx::InferenceDevice arc{"Intel Arc", "31.0.101.4", 2};

// A fresh copy in the global table's starting state, so publishing in one case cannot reach
// another case or kx::inferenceDeviceMenu itself.
kx::InferenceDeviceMenu freshMenu()
{
    return {{"cpu", "CPU only", 0, true, {}}, {"directml", "Windows GPU", 0, true, {}}};
}

TEST(InferenceDeviceMenu, StartsWithTheCpuAndDirectmlEntriesAndNoDevices)
{
    // The global table is still untouched here, because the only test that publishes into it does
    // so in a child process.
    ASSERT_EQ(kx::inferenceDeviceMenu.size(), 2u);
    EXPECT_EQ(kx::inferenceDeviceMenu[0].name, "cpu");
    EXPECT_EQ(kx::inferenceDeviceMenu[0].description, "CPU only");
    EXPECT_EQ(kx::inferenceDeviceMenu[1].name, "directml");
    EXPECT_EQ(kx::inferenceDeviceMenu[1].description, "Windows GPU");
    for (const auto& entry : kx::inferenceDeviceMenu) {
        EXPECT_EQ(entry.value, 0);
        EXPECT_TRUE(entry.enabled);
        EXPECT_TRUE(entry.devices.empty());
    }
    EXPECT_TRUE(kx::inferenceMenuItems(kx::inferenceDeviceMenu).empty());
}

TEST(InferenceDeviceMenu, PublishingCopiesTheDevicesOfTheProvidersWithAnEntry)
{
    struct Case {
        const char* what;
        kx::InferenceProviders providers;
        Items providerItems;
        Items menuItems;
    };
    // Items read "provider: device", or the provider alone for a nameless device; the menu takes
    // devices only from providers whose name matches one of its entries, lists nothing of a
    // switched-off entry, and has no entry a nameless provider could match.
    const Case cases[]{
        {"a runtime with only the CPU provider",
         {{"cpu", "CPU only", 0, true, {cpuDevice}}},
         {"cpu: Intel(R) Core(TM) i7"},
         {"cpu: Intel(R) Core(TM) i7"}},
        {"one NVIDIA GPU with every provider: the menu takes the CPU and DirectML devices only",
         {{"cpu", "CPU only", 0, true, {cpuDevice}},
          {"cuda", "NVIDIA GPU", 0, true, {rtx}},
          {"directml", "default; Windows GPU", 0, true, {rtx, arc}},
          {"tensor", "NVIDIA GPU", 0, true, {rtx}},
          {"tensor_fp16", "NVIDIA GPU + fp16", 0, true, {rtx}}},
         {"cpu: Intel(R) Core(TM) i7", "cuda: NVIDIA RTX", "directml: NVIDIA RTX", "directml: Intel Arc",
          "tensor: NVIDIA RTX", "tensor_fp16: NVIDIA RTX"},
         {"cpu: Intel(R) Core(TM) i7", "directml: NVIDIA RTX", "directml: Intel Arc"}},
        {"a provider that is not offered switches its entry off",
         {{"cpu", "CPU only", 0, true, {cpuDevice}}, {"directml", "default; Windows GPU", 0, false, {rtx}}},
         {"cpu: Intel(R) Core(TM) i7"},
         {"cpu: Intel(R) Core(TM) i7"}},
        {"a device without a name is listed by its provider's name alone",
         {{"cpu", "CPU only", 0, true, {{"", "", -2}}}},
         {"cpu"},
         {"cpu"}},
        {"a provider without a name is skipped", {{"", "nameless", 0, true, {rtx}}}, {": NVIDIA RTX"}, {}},
        {"no providers", {}, {}, {}},
    };
    for (const Case& c : cases) {
        kx::InferenceDeviceMenu menu = freshMenu();
        kx::publishDevices(menu, c.providers);
        EXPECT_EQ(kx::inferenceMenuItems(c.providers), c.providerItems) << c.what;
        EXPECT_EQ(kx::inferenceMenuItems(menu), c.menuItems) << c.what;
    }
}

TEST(InferenceDeviceMenu, AnEntrySwitchedOffTakesNoMoreDevices)
{
    kx::InferenceDeviceMenu menu = freshMenu();
    // A provider that is not offered still leaves its device in the entry, but switches the entry
    // off.
    kx::publishDevices(menu, {{"directml", "default; Windows GPU", 0, false, {rtx}}});
    EXPECT_FALSE(menu[1].enabled);
    EXPECT_EQ(menu[1].devices.size(), 1u);
    // Once off, the entry ignores a later offer: it stays off and keeps the device it had instead
    // of taking the new one.
    kx::publishDevices(menu, {{"directml", "default; Windows GPU", 0, true, {arc}}});
    EXPECT_FALSE(menu[1].enabled);
    ASSERT_EQ(menu[1].devices.size(), 1u);
    EXPECT_EQ(menu[1].devices[0].name, "NVIDIA RTX");
}

TEST(InferenceDeviceMenu, PublishingAtLoadSetsTheRuntimeUpAndListsThisMachinesCpu)
{
    // The threadsafe style runs the child as a new run of the test binary, so publishing starts
    // from the untouched table and a set-up that has not run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits 0 only if the menu lists exactly this machine's CPU, or "cpu" alone when the
    // brand is empty, and the set-up left one provider, read without running the set-up again.
    EXPECT_EXIT(
        {
            kx::publishInferenceDevices();
            const std::string& brand = kx::utility::cpuInfo().brand;
            const bool published = kx::inferenceMenuItems(kx::inferenceDeviceMenu) ==
                                   Items{brand.empty() ? "cpu" : "cpu: " + brand};
            std::exit(published && kx::inferenceProviders(false).size() == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
