// Device log callbacks on the device's log thread.
#include <atomic>
#include <thread>

#include "SimFixture.h"

namespace {

using kx::test::Collector;
using kx::test::SimRegistry;

class DeviceLog : public SimRegistry {
protected:
    DeviceLog() : handle_(daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd"))) {}
    daisim::DeviceHandle handle_;
};

TEST_F(DeviceLog, DeliversInEmissionOrderFromTheDeviceLevelUp)
{
    dai::Device device(info(handle_.mxid()));
    Collector seen;
    device.addLogCallback([&](dai::LogMessage m) { seen.add(std::to_string(static_cast<int>(m.level)) + m.payload); });
    // Emitted half a second after the calls that follow it: far more than a loaded
    // machine takes between two calls.
    handle_.injectLog(dai::LogLevel::ERR, "late", std::chrono::milliseconds(500));
    handle_.injectLog(dai::LogLevel::INFO, "hidden");
    handle_.injectLog(dai::LogLevel::WARN, "first");
    handle_.injectLog(dai::LogLevel::CRITICAL, "second");
    ASSERT_TRUE(seen.waitFor(3));
    EXPECT_EQ(seen.texts(), (std::vector<std::string>{"3first", "5second", "4late"}));

    device.setLogLevel(dai::LogLevel::DEBUG);
    handle_.injectLog(dai::LogLevel::DEBUG, "now shown");
    ASSERT_TRUE(seen.waitFor(4));
    EXPECT_EQ(seen.texts().back(), "1now shown");
}

TEST_F(DeviceLog, RemovalReturnsOnlyAfterARunningCallFinished)
{
    dai::Device device(info(handle_.mxid()));
    Collector entered;
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    const int id = device.addLogCallback([&](dai::LogMessage) {
        entered.add("in");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!release && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        finished = true;
    });
    handle_.injectLog(dai::LogLevel::WARN, "hold");
    ASSERT_TRUE(entered.waitFor(1));
    std::atomic<bool> finishedWhenRemoved{false};
    std::thread remover([&] {
        EXPECT_TRUE(device.removeLogCallback(id));
        finishedWhenRemoved = finished.load();
    });
    release = true;
    remover.join();
    EXPECT_TRUE(finishedWhenRemoved);
    EXPECT_FALSE(device.removeLogCallback(id));
}

TEST_F(DeviceLog, CallbacksMayRemoveThemselvesOrCloseTheDevice)
{
    auto device = std::make_unique<dai::Device>(info(handle_.mxid()));
    Collector seen;
    int self = -1;
    self = device->addLogCallback([&](dai::LogMessage m) {
        seen.add("self " + m.payload);
        device->removeLogCallback(self);
    });
    device->addLogCallback([&](dai::LogMessage m) {
        seen.add("closer " + m.payload);
        if (m.payload == "b")
            device.reset();
    });
    // Queued while the device is surely open; due long after the close.
    handle_.injectLog(dai::LogLevel::WARN, "c", std::chrono::minutes(10));
    handle_.injectLog(dai::LogLevel::WARN, "a");
    handle_.injectLog(dai::LogLevel::WARN, "b");
    ASSERT_TRUE(seen.waitFor(3));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (handle_.isOpen() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(handle_.isOpen());
    EXPECT_EQ(seen.texts(), (std::vector<std::string>{"self a", "closer a", "closer b"}));
    EXPECT_THROW(handle_.injectLog(dai::LogLevel::WARN, "d"), std::logic_error);
}

} // namespace
