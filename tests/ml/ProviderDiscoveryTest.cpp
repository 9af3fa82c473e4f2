// Which providers the runtime's provider names and the machine's adapters make, in order,
// with which devices.
#include "ml/ProviderDiscovery.h"
#include "ml/SysfsAdapters.h"
#include "tests/ml/AdapterFixtures.h"
#include "tests/ml/FakeSysfs.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kx::test;

// "name: device @index (detail); ..." per provider.
std::vector<std::string> summary(const kx::InferenceProviders& providers)
{
    std::vector<std::string> lines;
    for (const auto& provider : providers) {
        std::vector<std::string> devices;
        for (const auto& device : provider.devices)
            devices.push_back(fmt::format("{} @{} ({})", device.name, device.index, device.detail));
        // Devices are joined with "; ", so a provider without devices shows as "name: " with
        // nothing after the colon, as the DirectML case with only a software adapter expects.
        lines.push_back(fmt::format("{}: {}", provider.name, fmt::join(devices, "; ")));
    }
    return lines;
}

// The CPU device takes its name from the platform's last field, "Test CPU", with index -2 and an
// empty detail.
const std::string cpu = "cpu: Test CPU @-2 ()";
// The line the NVIDIA adapter is expected to give, shared by cuda, directml and both TensorRT
// providers.
const std::string rtx = "NVIDIA GeForce RTX 4090 @0 (31.0.15.3623)";

TEST(ProviderDiscovery, MakesTheProvidersTheRuntimeAndTheMachineOffer)
{
    // The stand-in driver claims the adapter on bus 01 as CUDA device 0.
    const std::vector<std::string> all{"TensorrtExecutionProvider", "CUDAExecutionProvider", "DmlExecutionProvider",
                                       "CPUExecutionProvider"};
    // One scenario per row: the provider names the runtime reports, the adapter source, the CUDA
    // library to load, and the expected summary lines in order.
    struct Case {
        const char* what;
        std::vector<std::string> available;
        kx::GraphicsAdapterSource adapters;
        const char* cudaLibrary;
        std::vector<std::string> providers;
    };
    // The output order is cpu, cuda, directml, tensor, tensor_fp16 whatever the order of the names
    // offered; in the third case the Intel adapter keeps index 2 although the software adapter at
    // index 1 is left out.
    const Case cases[]{
        {"only the CPU provider", {"CPUExecutionProvider"}, adaptersOf({nvidiaAdapter()}), KX_TEST_FAKE_CUDA, {cpu}},
        {"one NVIDIA GPU beside the basic render driver",
         all,
         adaptersOf({nvidiaAdapter(), basicRenderAdapter()}),
         KX_TEST_FAKE_CUDA,
         {cpu, "cuda: " + rtx, "directml: " + rtx, "tensor: " + rtx, "tensor_fp16: " + rtx}},
        {"a software adapter between two GPUs keeps its position",
         {"DmlExecutionProvider"},
         adaptersOf({nvidiaAdapter(), basicRenderAdapter(), intelAdapter()}),
         KX_TEST_FAKE_CUDA,
         {"directml: " + rtx + "; Intel(R) Arc(TM) A770 @2 (31.0.101.4)"}},
        {"DirectML with only a software adapter has no device",
         {"CPUExecutionProvider", "DmlExecutionProvider"},
         adaptersOf({basicRenderAdapter()}),
         KX_TEST_FAKE_CUDA,
         {cpu, "directml: "}},
        {"no NVIDIA driver: neither CUDA nor TensorRT", all, adaptersOf({nvidiaAdapter()}), "libkx-test-no-such-cuda.so",
         {cpu, "directml: " + rtx}},
        {"TensorRT needs the CUDA provider's search",
         {"CPUExecutionProvider", "TensorrtExecutionProvider"},
         adaptersOf({nvidiaAdapter()}),
         KX_TEST_FAKE_CUDA,
         {cpu}},
        {"no adapter enumeration: the GPU providers are left out, the CPU stays", all, noEnumeration(),
         KX_TEST_FAKE_CUDA, {cpu}},
        {"a failing adapter source is the same", all, [] () -> std::optional<std::vector<kx::GraphicsAdapter>> {
             // A throwing adapter source must give the same result as no enumeration: only the CPU
             // provider remains.
             throw std::runtime_error("adapter enumeration failed");
         },
         KX_TEST_FAKE_CUDA, {cpu}},
        {"names are compared exactly", {"cpuexecutionprovider", "CPUExecutionProvider ", "XnnpackExecutionProvider"},
         adaptersOf({}), KX_TEST_FAKE_CUDA, {}},
        {"nothing offered", {}, adaptersOf({nvidiaAdapter()}), KX_TEST_FAKE_CUDA, {}},
    };
    for (const Case& c : cases) {
        // A new platform for each case, carrying that case's CUDA library and adapter source.
        const kx::InferencePlatform platform{"unused", c.cudaLibrary, c.adapters, "Test CPU"};
        // c.what names the failing row in the message.
        EXPECT_EQ(summary(kx::discoverProviders(c.available, platform)), c.providers) << c.what;
    }
}

TEST(ProviderDiscovery, EveryProviderIsEnabledWithItsDescription)
{
    // All four runtime names with one NVIDIA adapter give five providers, since TensorRT appears
    // twice, as tensor and tensor_fp16.
    const kx::InferencePlatform platform{"unused", KX_TEST_FAKE_CUDA, adaptersOf({nvidiaAdapter()}), "Test CPU"};
    const auto providers = kx::discoverProviders(
        {"CPUExecutionProvider", "CUDAExecutionProvider", "DmlExecutionProvider", "TensorrtExecutionProvider"},
        platform);
    std::vector<std::string> described;
    for (const auto& provider : providers) {
        EXPECT_TRUE(provider.enabled) << provider.name;
        // Every provider is expected to start enabled and with value 0.
        EXPECT_EQ(provider.value, 0) << provider.name;
        described.push_back(fmt::format("{}={}", provider.name, provider.description));
    }
    // Only directml's description carries "default;", and only tensor_fp16's mentions fp16.
    EXPECT_EQ(described, (std::vector<std::string>{"cpu=CPU only", "cuda=NVIDIA GPU", "directml=default; Windows GPU",
                                                   "tensor=NVIDIA GPU", "tensor_fp16=NVIDIA GPU + fp16"}));
}

TEST(ProviderDiscovery, FindsCudaDevicesAmongTheDisplayDevicesOfSysfs)
{
    // A runtime built with CUDA and TensorRT, and the stand-in driver, which claims the
    // adapters on buses 01 and 02 as CUDA devices 0 and 1.
    const std::vector<std::string> available{"TensorrtExecutionProvider", "CUDAExecutionProvider",
                                             "CPUExecutionProvider"};
    // Adapters read from sysfs have no product name: the description is the driver's name with the
    // vendor and device ids in brackets.
    const std::string gpu = "nvidia [10de:2684] @0 (550.54.14.0)";
    struct Case {
        const char* what;
        std::vector<FakePciDevice> devices;
        std::vector<FakeModule> modules;
        std::vector<std::string> providers;
    };
    // DirectML is not offered here, so the virtio display adds no line; CUDA and both TensorRT
    // providers need a claimed GPU whose driver version reads, else only cpu remains.
    const Case cases[]{
        {"an NVIDIA GPU beside a virtual machine's display",
         {virtioGpu(), nvidiaGpu()},
         {virtioModule, nvidiaModule},
         {cpu, "cuda: " + gpu, "tensor: " + gpu, "tensor_fp16: " + gpu}},
        {"a claimed GPU whose driver publishes no version", {nouveauGpu()}, {}, {cpu}},
        {"a claimed GPU whose driver's version does not read", {nvidiaGpu()}, {{"nvidia", "550.54.14-beta\n"}}, {cpu}},
        {"no display devices", {hostBridge(), networkCard()}, {}, {cpu}},
    };
    for (const Case& c : cases) {
        const FakeSysfs sysfs(c.devices, c.modules);
        // The lambda captures the tree by reference and reads it when discovery calls it, so sysfs
        // must outlive the discoverProviders call in the line below.
        const kx::InferencePlatform platform{
            "unused", KX_TEST_FAKE_CUDA, [&sysfs] { return kx::sysfsGraphicsAdapters(sysfs.root()); }, "Test CPU"};
        EXPECT_EQ(summary(kx::discoverProviders(available, platform)), c.providers) << c.what;
    }
}

} // namespace
