// Threads of two boxes bind their own contexts while boxes come and go, open and close, and
// the device choice changes: run under ThreadSanitizer in each OpenCL environment.
#include "media/OclContexts.h"
#include "media/OclDeviceList.h"
#include "media/OclEnvironment.h"
#include "media/OclRegistration.h"

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using kx::media::ocl_bind_device;
using kx::media::ocl_object_key;
using kx::test::OclOffer;

// Gives 0, meaning off, without OpenCL. Otherwise it gives the position of PoCL's device, searched
// from the first platform device so the default entry is never taken.
int chosenDevice()
{
    if (kx::test::oclOffer() == OclOffer::none)
        return 0;
    const auto& devices = kx::media::ocl_devices();
    const auto pocl = std::find_if(devices.begin() + kx::test::firstPlatformDevice, devices.end(),
                                   [](const auto& d) { return d.platform == "Portable"; });
    return static_cast<int>(pocl - devices.begin());
}

// One box's worker thread: binds until told to stop and checks that each binding leaves the
// thread using OpenCL exactly when a device is in use.
class Worker {
public:
    // thread_ is declared last, so the counters, last and stop_ are all constructed before the
    // thread starts using them.
    Worker(ocl_object_key key, int device) : thread_([this, key, device] { run(key, device); }) {}
    ~Worker()
    {
        // A failed assertion that leaves the test early would otherwise destroy a joinable thread,
        // which terminates the process.
        if (thread_.joinable())
            stop();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void stop()
    {
        // The counters and last belong to the worker until the join. Only after it may the test
        // read them.
        stop_.store(true);
        thread_.join();
    }

    int bindings = 0;
    int wrongResults = 0;
    int mismatches = 0;
    cv::ocl::OpenCLExecutionContext last;

private:
    void run(ocl_object_key key, int device)
    {
        // A do-while binds at least once, so bindings is above 0 even when the stop comes at once.
        do {
            const int bound = ocl_bind_device(key);
            ++bindings;
            // In the second test the choice flips between the device and off, so 0 is allowed; any
            // other result must be the chosen device.
            if (bound != 0 && bound != device)
                ++wrongResults;
            // After each binding, OpenCL use on this thread must agree with the result: on exactly
            // when a device is bound.
            if ((bound != 0) != cv::ocl::useOpenCL())
                ++mismatches;
        } while (!stop_.load());
        // Copied after the loop, this keeps the thread's final execution context alive for
        // comparison once the thread has ended.
        last = cv::ocl::OpenCLExecutionContext::getCurrentRef();
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(OclContextsThreads, TwoBoxesBindOnTheirOwnThreads)
{
    const int device = chosenDevice();
    kx::media::ocl_registration a, b;
    // Binding with a device chooses it for every box, so both workers must see it.
    ASSERT_EQ(ocl_bind_device(a.key(), device), device);

    Worker workerA(a.key(), device);
    Worker workerB(b.key(), device);
    // Boxes open and close while the workers bind. Neither step may move the device in use.
    for (int round = 0; round < 100; ++round) {
        kx::media::ocl_registration c;
        kx::media::ocl_registry_set_running(c.key(), true);
        EXPECT_EQ(kx::media::ocl_current_device(), device);
        kx::media::ocl_registry_set_running(c.key(), false);
    }
    workerA.stop();
    workerB.stop();

    for (const Worker* worker : {&workerA, &workerB}) {
        EXPECT_GT(worker->bindings, 0);
        EXPECT_EQ(worker->wrongResults, 0);
        EXPECT_EQ(worker->mismatches, 0);
    }
    // With OpenCL off, the worker finished with no execution context.
    if (device == 0) {
        EXPECT_TRUE(workerA.last.empty());
        return;
    }
    EXPECT_NE(workerA.last.getQueue().ptr(), workerB.last.getQueue().ptr()) << "each box its own context";
    // The test thread binds a's context and must get the same queue worker A used.
    ocl_bind_device(a.key());
    EXPECT_EQ(cv::ocl::OpenCLExecutionContext::getCurrentRef().getQueue().ptr(), workerA.last.getQueue().ptr())
        << "a box's context is the same on every thread";
}

TEST(OclContextsThreads, DeviceChangesWhileBoxesBind)
{
    const int device = chosenDevice();
    kx::media::ocl_registration a, b, chooser;
    Worker workerA(a.key(), device);
    Worker workerB(b.key(), device);
    // Each switch goes through a chooser box while the workers bind, so they see the device or
    // off, never anything else.
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(ocl_bind_device(chooser.key(), device), device);
        EXPECT_EQ(ocl_bind_device(chooser.key(), 0), 0);
    }
    EXPECT_EQ(ocl_bind_device(chooser.key(), device), device);
    workerA.stop();
    workerB.stop();

    for (const Worker* worker : {&workerA, &workerB}) {
        EXPECT_GT(worker->bindings, 0);
        EXPECT_EQ(worker->wrongResults, 0);
        EXPECT_EQ(worker->mismatches, 0);
    }
}

} // namespace
