// The runtime's set-up with the real runtime library, with none and with one too old; and
// the process's own set-up, which runs once, in a child process per test.
#include "ml/InferenceRuntime.h"
#include "ml/OrtRuntimeLibrary.h"
#include "tests/ml/AdapterFixtures.h"
#include "tests/support/ErrorText.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace kx::test;

// The CUDA library named here cannot be loaded, and the tests expect the CPU provider alone
// despite the NVIDIA adapter; "Test CPU" becomes the CPU device's name.
kx::InferencePlatform platformWith(std::string runtimeLibrary)
{
    return {std::move(runtimeLibrary), "libkx-test-no-such-cuda.so", adaptersOf({nvidiaAdapter()}), "Test CPU"};
}

TEST(InferenceRuntime, TheInstalledRuntimeOffersTheCpuWithItsMemoryDescription)
{
    // With the installed runtime the CPU is the only provider; besides it the runtime keeps an
    // environment and a CPU memory description that uses the arena allocator.
    const kx::InferenceRuntime runtime(platformWith(kx::inferenceRuntimeLibrary));
    ASSERT_EQ(runtime.providers().size(), 1u);
    const kx::InferenceProvider& cpu = runtime.providers()[0];
    EXPECT_EQ(cpu.name, "cpu");
    EXPECT_EQ(cpu.description, "CPU only");
    ASSERT_EQ(cpu.devices.size(), 1u);
    EXPECT_EQ(cpu.devices[0].name, "Test CPU");
    EXPECT_EQ(cpu.devices[0].detail, "");
    EXPECT_EQ(cpu.devices[0].index, -2);
    EXPECT_NE(runtime.environment(), nullptr);
    ASSERT_NE(runtime.cpuMemory(), nullptr);
    EXPECT_EQ(runtime.cpuMemory()->GetDeviceType(), OrtMemoryInfoDeviceType_CPU);
    EXPECT_EQ(runtime.cpuMemory()->GetAllocatorType(), OrtArenaAllocator);
    EXPECT_EQ(runtime.cpuMemory()->GetMemoryType(), OrtMemTypeDefault);
}

TEST(InferenceRuntime, WithoutAUsableRuntimeNothingIsSetUp)
{
    struct Case {
        const char* what;
        std::string library;
    };
    // Three ways to be unusable: no library, a base entry point that offers no interface, and a
    // library without OrtGetApiBase; the constructor throws for none of them and leaves the
    // runtime empty in each.
    const Case cases[]{
        {"no runtime library", "libkx-test-no-such-onnxruntime.so.1"},
        {"a runtime without the needed interface version", KX_TEST_OLD_RUNTIME},
        {"a library that is no runtime", KX_TEST_FAKE_CUDA},
    };
    for (const Case& c : cases) {
        const kx::InferenceRuntime runtime(platformWith(c.library));
        EXPECT_EQ(runtime.providers().size(), 0u) << c.what;
        EXPECT_EQ(runtime.environment(), nullptr) << c.what;
        EXPECT_EQ(runtime.cpuMemory(), nullptr) << c.what;
    }
}

TEST(InferenceRuntime, LoadingTheInterfaceSaysWhatIsWrong)
{
    // loadOrtApi names the library and the cause in its message; 18 is the interface version it
    // asks for.
    expectError<std::runtime_error>([] { kx::loadOrtApi(KX_TEST_OLD_RUNTIME); },
                                    fmt::format("{} does not offer its interface of version 18", KX_TEST_OLD_RUNTIME));
    expectError<std::runtime_error>([] { kx::loadOrtApi(KX_TEST_FAKE_CUDA); },
                                    fmt::format("{} has no OrtGetApiBase", KX_TEST_FAKE_CUDA));
    try {
        kx::loadOrtApi("libkx-test-no-such-onnxruntime.so.1");
        ADD_FAILURE() << "a missing library was loaded";
    } catch (const std::runtime_error& e) {
        // The loader adds its own reason after the colon, which differs between systems, so only
        // the start of the message is compared.
        EXPECT_TRUE(std::string(e.what()).starts_with("unable to load libkx-test-no-such-onnxruntime.so.1: "))
            << e.what();
    }
}

// The version a library reports of itself, whatever the headers this build was made with say;
// a library that offers no interface this system can use still tells it.
TEST(InferenceRuntime, TheVersionIsTheOneTheLibraryReports)
{
    // The version comes from the base entry point, so the old runtime still reports it even though
    // loadOrtApi rejects that library.
    EXPECT_EQ(kx::ortRuntimeVersion(KX_TEST_OLD_RUNTIME), "0.0.0");
    expectError<std::runtime_error>([] { kx::ortRuntimeVersion(KX_TEST_FAKE_CUDA); },
                                    fmt::format("{} has no OrtGetApiBase", KX_TEST_FAKE_CUDA));
    EXPECT_THROW(kx::ortRuntimeVersion("libkx-test-no-such-onnxruntime.so.1"), std::runtime_error);
}

// The process's set-up happens once, so each check runs in a fresh child process.
class ProcessRuntime : public testing::Test {
protected:
    // The threadsafe style starts each child as a new run of the binary, where the process's
    // set-up has not yet happened.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Ends the child with 0 when `check` recorded no failure.
template <class Check>
[[noreturn]] void inChild(Check check)
{
    // A failed ASSERT inside check only returns from it; HasFailure still sees the failure, and
    // the child exits 1.
    check();
    std::exit(testing::Test::HasFailure() ? 1 : 0);
}

TEST_F(ProcessRuntime, TheListIsEmptyUntilTheSetUpRanAndThenStaysTheSame)
{
    EXPECT_EXIT(inChild([] {
                    // Reading with false never runs the set-up, so before it the list is empty.
                    EXPECT_EQ(kx::inferenceProviders(false).size(), 0u);
                    const kx::InferenceProviders& providers = kx::inferenceProviders(true);
                    ASSERT_EQ(providers.size(), 1u);
                    EXPECT_EQ(providers[0].name, "cpu");
                    EXPECT_EQ(providers[0].devices.at(0).name, kx::utility::cpuInfo().brand);
                    // Every later call, asking for the set-up or not, returns this same list
                    // object, and the runtime's own providers are that object too.
                    EXPECT_EQ(&kx::inferenceProviders(false), &providers);
                    EXPECT_EQ(&kx::inferenceProviders(true), &providers);
                    // After the set-up has run, initializeInferenceRuntime reports true and the
                    // list stays the same object.
                    EXPECT_TRUE(kx::initializeInferenceRuntime());
                    EXPECT_EQ(&kx::inferenceRuntime().providers(), &providers);
                }),
                testing::ExitedWithCode(0), "");
}

} // namespace
