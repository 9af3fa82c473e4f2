// The OpenCL device list and the per-object contexts, as the environment that CTest set up
// offers them (media/OclEnvironment.h). CTest runs every case in a process of its own.
#include "media/OclContexts.h"
#include "media/OclDeviceList.h"
#include "media/OclEnvironment.h"
#include "media/OclRegistration.h"
#include "support/ErrorText.h"

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kx::media::ocl_bind_device;
using kx::media::ocl_current_device;
using kx::media::ocl_device_info;
using kx::media::ocl_devices;
using kx::media::ocl_registration;
using kx::test::expectError;
using kx::test::OclOffer;
using kx::test::oclOffer;

const std::string notAvailable = "OpenCL device not available; choose another device";
const std::string whileRunning = "OpenCL options can not be changed while any kx.oriel is running";
const std::string registryError = "Unexpected error with shared registry";

const ocl_device_info disabledDefault{"disabled", 0, "default=disabled", 0, 0, false};

// Position of PoCL's device in the list; the environments with OpenCL have PoCL.
int poclPosition()
{
    const auto& devices = ocl_devices();
    const auto found = std::find_if(devices.begin() + kx::test::firstPlatformDevice, devices.end(),
                                    [](const ocl_device_info& d) { return d.platform == "Portable"; });
    if (found == devices.end())
        throw std::logic_error("no PoCL device in the list");
    return static_cast<int>(found - devices.begin());
}

// A copy of the execution context bound on this thread, which keeps it and its queue alive.
cv::ocl::OpenCLExecutionContext boundContext()
{
    return cv::ocl::OpenCLExecutionContext::getCurrentRef();
}

void* queueOf(const cv::ocl::OpenCLExecutionContext& context)
{
    return context.empty() ? nullptr : context.getQueue().ptr();
}

// First, since it needs the process before any choice: a binding then switches OpenCL off
// for the thread, even where OpenCV would use its default device.
TEST(OclBinding, BeforeAnyChoiceBindingSwitchesOpenCLOff)
{
    EXPECT_EQ(cv::ocl::useOpenCL(), oclOffer() == OclOffer::defaultDevice);
    ocl_registration box;
    EXPECT_EQ(ocl_bind_device(box.key()), 0);
    EXPECT_FALSE(cv::ocl::useOpenCL());
    EXPECT_EQ(ocl_current_device(), 0);
}

TEST(OclDeviceList, EntriesOfTheEnvironment)
{
    const auto& devices = ocl_devices();
    ASSERT_GE(devices.size(), 2u);
    EXPECT_EQ(devices[0], (ocl_device_info{"", 0, "off", 0, 0, true}));
    EXPECT_EQ(&ocl_devices(), &devices) << "built once";
    if (oclOffer() == OclOffer::none) {
        EXPECT_EQ(devices.size(), 2u);
        EXPECT_EQ(devices[1], disabledDefault);
        return;
    }

    const ocl_device_info& pocl = devices.at(static_cast<std::size_t>(poclPosition()));
    EXPECT_EQ(pocl.index, 0);
    EXPECT_FALSE(pocl.name.empty());
    EXPECT_EQ(kx::media::ocl_trimmed(pocl.name), pocl.name);
    EXPECT_GE(pocl.versionMajor * 10 + pocl.versionMinor, 12) << "OpenCL 1.2 at least";
    EXPECT_TRUE(pocl.available);
    EXPECT_EQ(kx::media::ocl_selection_text(pocl, static_cast<std::size_t>(poclPosition())), "Portable:ALL:0");

    if (oclOffer() == OclOffer::devices) {
        EXPECT_EQ(devices.size(), 3u) << "PoCL alone, with its one CPU device";
        EXPECT_EQ(devices[1], disabledDefault) << "OpenCV's default device looks for GPUs only";
        return;
    }
    // OpenCV's default is PoCL's device, named by its vendor.
    const ocl_device_info& byDefault = devices[1];
    EXPECT_EQ(byDefault.name, "default=" + pocl.name);
    EXPECT_FALSE(byDefault.platform.empty());
    EXPECT_EQ(kx::media::ocl_letters_prefix(byDefault.platform), byDefault.platform);
    EXPECT_EQ(byDefault.index, 0);
    EXPECT_EQ(std::pair(byDefault.versionMajor, byDefault.versionMinor), std::pair(pocl.versionMajor, pocl.versionMinor));
    EXPECT_TRUE(byDefault.available);
    EXPECT_EQ(kx::media::ocl_selection_text(byDefault, 1), "");
}

TEST(OclBinding, ChoicesTheEnvironmentAllows)
{
    struct Choice {
        int device;
        std::optional<std::string> error; // else the device is in use afterwards
    };
    const int size = static_cast<int>(ocl_devices().size());
    std::vector<Choice> choices{{-1, notAvailable}, {size, notAvailable}, {0, std::nullopt}};
    if (oclOffer() == OclOffer::none) {
        choices.push_back({1, notAvailable});
    } else {
        const int pocl = poclPosition();
        choices.push_back({1, oclOffer() == OclOffer::devices ? std::optional{notAvailable} : std::nullopt});
        choices.push_back({pocl, std::nullopt});
        choices.push_back({pocl, std::nullopt}); // the position in use again
        choices.push_back({size, notAvailable});
        choices.push_back({0, std::nullopt});
        choices.push_back({0, std::nullopt}); // off again still releases everything
    }
    ocl_registration box;
    for (const auto& [device, error] : choices) {
        const int before = ocl_current_device();
        if (error) {
            expectError<std::runtime_error>([&] { ocl_bind_device(box.key(), device); }, *error);
            EXPECT_EQ(ocl_current_device(), before) << "refusing " << device << " changes nothing";
        } else {
            EXPECT_EQ(ocl_bind_device(box.key(), device), device);
            EXPECT_EQ(ocl_current_device(), device);
        }
    }
}

TEST(OclBinding, TheThreadFollowsTheChoiceWhenItBinds)
{
    ocl_registration box;
    if (oclOffer() != OclOffer::none) {
        const int pocl = poclPosition();
        ASSERT_EQ(ocl_bind_device(box.key(), pocl), pocl);
        EXPECT_EQ(ocl_bind_device(box.key()), pocl);
        EXPECT_TRUE(cv::ocl::useOpenCL());
        EXPECT_EQ(kx::media::ocl_trimmed(cv::ocl::Device::getDefault().name()), ocl_devices()[pocl].name);
    }
    ASSERT_EQ(ocl_bind_device(box.key(), 0), 0);
    EXPECT_EQ(ocl_bind_device(box.key()), 0);
    EXPECT_FALSE(cv::ocl::useOpenCL());
}

TEST(OclBinding, ChangesAreRefusedWhileABoxRuns)
{
    ocl_registration open, other;
    const int device = oclOffer() == OclOffer::none ? 0 : poclPosition();
    ASSERT_EQ(ocl_bind_device(other.key(), device), device);
    kx::media::ocl_registry_set_running(open.key(), true);

    // The running test comes before the availability test, so "default=disabled" is refused
    // for the running box too.
    for (int change : {0, 1})
        expectError<std::runtime_error>([&] { ocl_bind_device(other.key(), change); }, whileRunning);
    if (device != 0) {
        EXPECT_EQ(ocl_bind_device(other.key(), device), device) << "the position in use is no change";
    }
    EXPECT_EQ(ocl_current_device(), device);

    kx::media::ocl_registry_set_running(open.key(), false);
    EXPECT_EQ(ocl_bind_device(other.key(), 0), 0);
}

TEST(OclBinding, EachBoxHasItsOwnContextUntilTheDeviceChanges)
{
    if (oclOffer() == OclOffer::none)
        GTEST_SKIP() << "no OpenCL device in this environment";
    const int pocl = poclPosition();
    ocl_registration a, b;
    ASSERT_EQ(ocl_bind_device(a.key(), pocl), pocl);

    ocl_bind_device(a.key());
    const auto contextA = boundContext();
    ocl_bind_device(b.key());
    const auto contextB = boundContext();
    ASSERT_FALSE(contextA.empty());
    EXPECT_NE(queueOf(contextA), queueOf(contextB));
    EXPECT_EQ(contextA.getContext().ptr(), contextB.getContext().ptr()) << "one shared context";
    ocl_bind_device(a.key());
    EXPECT_EQ(queueOf(boundContext()), queueOf(contextA)) << "kept between bindings";

    // Opening binds once; opening again or closing binds nothing.
    kx::media::ocl_registry_set_running(a.key(), true);
    EXPECT_EQ(queueOf(boundContext()), queueOf(contextA));
    ocl_bind_device(b.key());
    kx::media::ocl_registry_set_running(a.key(), true);
    EXPECT_EQ(queueOf(boundContext()), queueOf(contextB));
    kx::media::ocl_registry_set_running(a.key(), false);
    EXPECT_EQ(queueOf(boundContext()), queueOf(contextB));

    // A change of device drops every box's execution context; the next binding makes a new
    // one (on the same OpenCV context, which OpenCV keeps per selection text).
    ASSERT_EQ(ocl_bind_device(a.key(), 0), 0);
    ASSERT_EQ(ocl_bind_device(a.key(), pocl), pocl);
    ocl_bind_device(a.key());
    EXPECT_NE(queueOf(boundContext()), queueOf(contextA));
}

TEST(OclRegistry, KeysAreTheBoxesOwnAndUnknownKeysAreRefused)
{
    std::optional<ocl_registration> box(std::in_place);
    const ocl_registration other;
    const auto key = box->key();
    EXPECT_NE(key, other.key());
    box.reset();
    expectError<std::runtime_error>([&] { kx::media::ocl_registry_remove(key); }, registryError);
    for (bool running : {true, false})
        expectError<std::runtime_error>([&] { kx::media::ocl_registry_set_running(key, running); }, registryError);

    kx::media::ocl_registry_insert(key);
    kx::media::ocl_registry_set_running(key, true);
    kx::media::ocl_registry_insert(key); // resets the entry: no longer running
    EXPECT_EQ(ocl_bind_device(other.key(), 0), 0);
    kx::media::ocl_registry_remove(key);
}

} // namespace
