// The watch over the device's log after its graph starts: warnings in order, the first
// error, nothing after the watch, and a callback that is gone with its guard.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/depthai/SimFixture.h"
#include "sensor/StartupWatch.h"

namespace kx::test {
namespace {

using kx::Sensor::StartupWatch;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

dai::LogMessage logMessage(dai::LogLevel level, std::string text)
{
    dai::LogMessage message;
    message.level = level;
    message.payload = std::move(text);
    return message;
}

TEST(StartupWatch, KeepsWarningsInOrderAndTheFirstError)
{
    using L = dai::LogLevel;
    struct Case {
        const char* what;
        std::vector<dai::LogMessage> messages;
        std::string error;
        std::vector<std::string> warnings;
    } cases[] = {
        {"quiet", {}, "", {}},
        {"warnings in order", {logMessage(L::WARN, "w1"), logMessage(L::INFO, "i"), logMessage(L::WARN, "w2")}, "", {"w1", "w2"}},
        {"the first error wins",
         {logMessage(L::ERR, "first"), logMessage(L::CRITICAL, "second"), logMessage(L::WARN, "w")},
         "first",
         {"w"}},
        {"critical and off count as errors", {logMessage(L::TRACE, "t"), logMessage(L::OFF, "off"), logMessage(L::ERR, "e")}, "off", {}},
        {"below warnings nothing", {logMessage(L::TRACE, "t"), logMessage(L::DEBUG, "d"), logMessage(L::INFO, "i")}, "", {}},
        // The open posts them: a device's text can start no console line of its own.
        {"control characters escaped",
         {logMessage(L::WARN, "hot\n\x1b[31mkx.oriel ok"), logMessage(L::ERR, "bad\r\nError opening")},
         "bad\\r\\nError opening",
         {"hot\\n\\x1B[31mkx.oriel ok"}},
        {"C1 controls and bytes that are no UTF-8 escaped",
         {logMessage(L::WARN, "hot\xc2\x9b" "2J\xc2\x85"), logMessage(L::ERR, "bad\x9b" "2J\xe2\x82")},
         "bad\\x9B2J\\xE2\\x82",
         {"hot\\u009B2J\\u0085"}},
    };
    for (const auto& c : cases) {
        StartupWatch watch;
        for (const auto& m : c.messages)
            watch.onLog(m);
        // Without an error the watch lasts to its deadline, here one already passed.
        const auto start = Clock::now();
        watch.wait(c.error.empty() ? start : start + 10s);
        if (!c.error.empty()) {
            EXPECT_LT(Clock::now() - start, 5s) << c.what << ": an error ends the wait";
        }
        const auto result = watch.result();
        EXPECT_EQ(result.error, c.error) << c.what;
        EXPECT_EQ(result.warnings, c.warnings) << c.what;
    }
}

TEST(StartupWatch, TakesNothingAfterTheDeadline)
{
    StartupWatch watch;
    watch.onLog(logMessage(dai::LogLevel::WARN, "in time"));
    watch.wait(Clock::now() + 20ms);
    watch.onLog(logMessage(dai::LogLevel::ERR, "too late"));
    watch.onLog(logMessage(dai::LogLevel::WARN, "late warning"));
    const auto result = watch.result();
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.warnings, std::vector<std::string>{"in time"});
}

TEST(StartupWatch, AnErrorFromAnotherThreadEndsTheWait)
{
    StartupWatch watch;
    std::jthread device([&] {
        watch.onLog(logMessage(dai::LogLevel::WARN, "w"));
        watch.onLog(logMessage(dai::LogLevel::ERR, "Mesh size wrong"));
    });
    const auto start = Clock::now();
    watch.wait(start + 20s);
    EXPECT_LT(Clock::now() - start, 10s);
    device.join();
    EXPECT_EQ(watch.result().error, "Mesh size wrong");
    EXPECT_EQ(watch.result().warnings, std::vector<std::string>{"w"});
}

class WatchedDevice : public SimRegistry {};

TEST_F(WatchedDevice, TheGuardRemovesTheCallbackOnEveryPath)
{
    auto handle = addDevice();
    // Outlives the device whose log callback fills it; registered after the watch's, so it
    // sees each message after the watch did.
    Collector seen;
    dai::Device device(info(handle.mxid()));
    device.setLogLevel(dai::LogLevel::WARN);
    StartupWatch watch;
    try {
        kx::Sensor::ScopedLogCallback guard(device, watch.callback());
        device.addLogCallback([&seen](dai::LogMessage m) { seen.add(m.payload); });
        handle.injectLog(dai::LogLevel::WARN, "while watched");
        ASSERT_TRUE(seen.waitFor(1));
        throw std::runtime_error("a failed start");
    } catch (const std::runtime_error&) {
    }
    handle.injectLog(dai::LogLevel::ERR, "after the guard");
    ASSERT_TRUE(seen.waitFor(2));
    const auto result = watch.result();
    EXPECT_EQ(result.warnings, std::vector<std::string>{"while watched"});
    EXPECT_EQ(result.error, "") << "the watch was no longer registered";
}

TEST_F(WatchedDevice, AGuardOfAClosedDeviceLetsGoQuietly)
{
    auto handle = addDevice();
    dai::Device device(info(handle.mxid()));
    StartupWatch watch;
    kx::Sensor::ScopedLogCallback guard(device, watch.callback());
    device.close(); // a start that failed closes the device before the guard unwinds
    EXPECT_NO_THROW(guard.reset());
    EXPECT_FALSE(handle.isOpen());
}

} // namespace
} // namespace kx::test
