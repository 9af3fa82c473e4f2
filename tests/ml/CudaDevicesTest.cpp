// The CUDA search against stand-in drivers: which adapters become CUDA devices, and each
// way the driver can be missing or refuse.
#include "ml/CudaDevices.h"
#include "tests/ml/AdapterFixtures.h"
#include "tests/support/ErrorText.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using kx::GraphicsAdapter;
using namespace kx::test;

// Holds the stand-in driver loaded, so that its start-up status can be chosen and stays.
class FakeDriver {
public:
    FakeDriver() : handle_(dlopen(KX_TEST_FAKE_CUDA, RTLD_NOW | RTLD_LOCAL))
    {
        if (!handle_)
            throw std::runtime_error(dlerror());
        initStatus_ = static_cast<int*>(dlsym(handle_.get(), "fakeCudaInitStatus"));
        setInitStatus(0);
    }
    void setInitStatus(int status) { *initStatus_ = status; }

private:
    struct Closer {
        void operator()(void* handle) const { dlclose(handle); }
    };
    std::unique_ptr<void, Closer> handle_;
    int* initStatus_ = nullptr;
};

TEST(CudaDevices, ListsTheHardwareAdaptersTheDriverClaimsWithTheirOrdinals)
{
    FakeDriver driver;
    GraphicsAdapter second = nvidiaAdapter();
    second.description = "NVIDIA RTX A2000";
    second.busId = "0000:02:00.0";
    GraphicsAdapter unreadableDriver = second; // claimed, but its driver version is unknown
    unreadableDriver.driverVersion.reset();
    GraphicsAdapter noOrdinal = nvidiaAdapter(); // the driver answers without naming a device
    noOrdinal.busId = "0000:03:00.0";
    GraphicsAdapter softwareOnClaimedBus = basicRenderAdapter();
    softwareOnClaimedBus.busId = "0000:01:00.0";

    const auto devices = kx::findCudaDevices(
        adaptersOf({intelAdapter(), softwareOnClaimedBus, nvidiaAdapter(), unreadableDriver, noOrdinal, second}),
        KX_TEST_FAKE_CUDA);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "NVIDIA GeForce RTX 4090");
    EXPECT_EQ(devices[0].detail, "31.0.15.3623");
    EXPECT_EQ(devices[0].index, 0);
    EXPECT_EQ(devices[1].name, "NVIDIA RTX A2000");
    EXPECT_EQ(devices[1].index, 1);
}

TEST(CudaDevices, AMissingOrRefusingDriverListsNothing)
{
    FakeDriver driver;
    struct Case {
        const char* what;
        const char* library;
        int initStatus;
    };
    const Case cases[]{
        {"no driver", "libkx-test-no-such-cuda.so.1", 0},
        {"a driver without the device look-up", KX_TEST_OLD_CUDA, 0},
        {"a driver that fails to start", KX_TEST_FAKE_CUDA, 100},
    };
    for (const Case& c : cases) {
        driver.setInitStatus(c.initStatus);
        // Not even the adapters are asked for: their enumeration would fail.
        EXPECT_TRUE(kx::findCudaDevices(noEnumeration(), c.library).empty()) << c.what;
        EXPECT_TRUE(kx::findCudaDevices(adaptersOf({nvidiaAdapter()}), c.library).empty()) << c.what;
    }
}

TEST(CudaDevices, AnAdapterEnumerationThatCannotStartIsAnError)
{
    FakeDriver driver;
    expectError<std::runtime_error>([] { kx::findCudaDevices(noEnumeration(), KX_TEST_FAKE_CUDA); },
                                    "Inference runtime failed to setup DirectML for machine learning");
    expectError<std::runtime_error>([] { kx::findCudaDevices(nullptr, KX_TEST_FAKE_CUDA); },
                                    "Inference runtime failed to setup DirectML for machine learning");
}

TEST(CudaDevices, ThisMachineHasNoCudaDevices)
{
    EXPECT_TRUE(kx::findCudaDevices(kx::platformGraphicsAdapters).empty());
}

} // namespace
