// Device log callbacks on the device's log thread.
#include <atomic>
#include <thread>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "SimFixture.h"

namespace {

using kx::test::Collector;
using kx::test::SimRegistry;

// Each test registers one simulated device; handle_ is set in the member initializer, so the
// device is in the registry before a test body opens it by its mxid.
class DeviceLog : public SimRegistry {
protected:
    DeviceLog() : handle_(daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd"))) {}
    daisim::DeviceHandle handle_;
};

TEST_F(DeviceLog, DeliversInEmissionOrderFromTheDeviceLevelUp)
{
    dai::Device device(info(handle_.mxid()));
    Collector seen;
    // Each entry is the level's integer value followed by the payload, so WARN "first" is recorded
    // as "3first".
    device.addLogCallback([&](dai::LogMessage m) { seen.add(std::to_string(static_cast<int>(m.level)) + m.payload); });
    // Emitted half a second after the calls that follow it: far more than a loaded
    // machine takes between two calls.
    handle_.injectLog(dai::LogLevel::ERR, "late", std::chrono::milliseconds(500));
    // No entry is expected for this INFO message at the device's starting log level.
    handle_.injectLog(dai::LogLevel::INFO, "hidden");
    handle_.injectLog(dai::LogLevel::WARN, "first");
    handle_.injectLog(dai::LogLevel::CRITICAL, "second");
    // The ERR message is due 500 ms after it is injected, so it arrives third, after the two sent
    // later.
    ASSERT_TRUE(seen.waitFor(3));
    EXPECT_EQ(seen.texts(), (std::vector<std::string>{"3first", "5second", "4late"}));

    // After lowering the level to DEBUG, the DEBUG message gets through and becomes the fourth
    // entry, "1now shown".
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
    // The callback spins until released, with a 5 s deadline so that a broken removal cannot hang
    // the test.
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
    // finishedWhenRemoved records whether the running call had already ended at the moment
    // removeLogCallback returned.
    std::thread remover([&] {
        EXPECT_TRUE(device.removeLogCallback(id));
        finishedWhenRemoved = finished.load();
    });
    // The release comes only after the remover has started, so removal is attempted while the call
    // is still inside.
    release = true;
    remover.join();
    EXPECT_TRUE(finishedWhenRemoved);
    // The id is gone after the first removal, so a second one returns false.
    EXPECT_FALSE(device.removeLogCallback(id));
}

TEST_F(DeviceLog, ACallbackMayCloseTheDevice)
{
    // The device is held in a unique_ptr so that the callback can reset it from the log thread.
    auto device = std::make_unique<dai::Device>(info(handle_.mxid()));
    Collector seen;
    device->addLogCallback([&](dai::LogMessage m) {
        seen.add("closer " + m.payload);
        if (m.payload == "b")
            device.reset();
    });
    // Queued while the device is surely open; due long after the close.
    handle_.injectLog(dai::LogLevel::WARN, "c", std::chrono::minutes(10));
    handle_.injectLog(dai::LogLevel::WARN, "a");
    handle_.injectLog(dai::LogLevel::WARN, "b");
    ASSERT_TRUE(seen.waitFor(2));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // This waits up to 5 s for the close started from the callback to reach the simulated device.
    while (handle_.isOpen() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(handle_.isOpen());
    EXPECT_EQ(seen.texts(), (std::vector<std::string>{"closer a", "closer b"}));
    // Once the simulated device is closed, injecting into it throws.
    EXPECT_THROW(handle_.injectLog(dai::LogLevel::WARN, "d"), std::logic_error);
}

// The library's log thread runs the callbacks inside its one try block: the first that
// throws ends it, and no callback hears the device again while it is open.
TEST_F(DeviceLog, ACallbackThatThrowsEndsTheLogThreadForGood)
{
    // The ring buffer keeps the last 16 formatted lines of the library's "depthai" logger, where
    // the log thread reports the exception it caught.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    auto library = spdlog::get("depthai");
    ASSERT_NE(library, nullptr);
    library->sinks().push_back(sink);
    dai::Device device(info(handle_.mxid()));
    Collector seen;
    device.addLogCallback([](dai::LogMessage m) {
        if (m.payload == "boom")
            throw std::runtime_error("callback failed");
    });
    // This callback is registered after the throwing one, so it hears "before" but not "boom" or
    // anything later.
    device.addLogCallback([&](dai::LogMessage m) { seen.add(m.payload); });
    handle_.injectLog(dai::LogLevel::WARN, "before");
    handle_.injectLog(dai::LogLevel::WARN, "boom");
    handle_.injectLog(dai::LogLevel::CRITICAL, "after");
    ASSERT_TRUE(seen.waitFor(1));
    const auto ended = [&] {
        for (const auto& line : sink->last_formatted())
            if (line.find("Log thread exception caught: callback failed") != std::string::npos)
                return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // The sink comes off the shared logger before the checks, so that later tests do not write
    // into it.
    library->sinks().pop_back();
    EXPECT_TRUE(ended());
    handle_.injectLog(dai::LogLevel::CRITICAL, "later");
    // Waiting 200 ms for a second entry should time out, because the log thread has ended.
    EXPECT_FALSE(seen.waitFor(2, std::chrono::milliseconds(200)));
    EXPECT_EQ(seen.texts(), std::vector<std::string>{"before"});
}

// The callback lock is held while callbacks run and is not recursive.
TEST_F(DeviceLog, ACallbackThatRemovesItselfStopsTheProcess)
{
    // The threadsafe style re-runs the test binary in the child, which a process that starts
    // device threads needs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            dai::Device device(info(handle_.mxid()));
            int self = -1;
            self = device.addLogCallback([&](dai::LogMessage) { device.removeLogCallback(self); });
            handle_.injectLog(dai::LogLevel::WARN, "a");
            std::this_thread::sleep_for(std::chrono::seconds(10));
        },
        "removeLogCallback called from a log callback");
}

} // namespace
