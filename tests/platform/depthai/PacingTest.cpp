// The one timing check of real time: the producer keeps pace with the device clock and no
// group reaches the host before its time. It runs alone (RUN_SERIAL) and uninstrumented,
// and its bounds are loose; order and counts are the real-time tests' business.
#include <chrono>
#include <mutex>
#include <vector>

#include "StreamFixture.h"

namespace kx::test {
namespace {

using namespace std::chrono_literals;

class Pacing : public SimRegistry {};

TEST_F(Pacing, GroupsArriveAtTheDeviceClocksPaceAndNeverEarly)
{
    auto s = spec("0000000000000000A1", "1.3", "oakd", daisim::Mode::RealTime);
    const auto latency = s.latency;
    auto handle = daisim::registry().add(s);
    StreamGraph g;
    g.video = {832, 480};
    dai::Device device(g.build(), info(handle.mxid()));

    struct Arrival {
        std::chrono::nanoseconds time;
        dai::TimePoint hostDue;
        std::chrono::steady_clock::time_point arrived;
    };
    std::mutex mutex;
    std::vector<Arrival> arrivals;
    const auto queue = device.getOutputQueue("sync", 0, false);
    Received<dai::MessageGroup> sync(queue);
    queue->addCallback([&](std::shared_ptr<dai::ADatatype> message) {
        const auto now = std::chrono::steady_clock::now();
        const auto group = std::dynamic_pointer_cast<dai::MessageGroup>(message);
        std::lock_guard lock(mutex);
        arrivals.push_back({deviceTime(*group), group->getTimestamp() + latency, now});
    });
    // Two seconds of the device clock from the first group on.
    ASSERT_TRUE(sync.waitFor(1, 20s));
    const auto first = deviceTime(*sync.all().front());
    ASSERT_TRUE(sync.waitUntil([&](const auto& all) { return deviceTime(*all.back()) >= first + 2s; }, 20s));
    device.close();

    std::lock_guard lock(mutex);
    std::size_t inWindow = 0;
    for (const auto& a : arrivals) {
        EXPECT_GE(a.arrived, a.hostDue) << "a group reached the host before the device sent it";
        // Sixty frame periods of 33333333 ns end just short of two seconds.
        if (a.time >= first && a.time < first + 2s - 1ms)
            ++inWindow;
    }
    // Sixty frame periods; a busy machine may lose some in the one-slot buffer, but a
    // producer that kept the device clock delivers far more than half of them.
    EXPECT_LE(inWindow, 60u);
    EXPECT_GE(inWindow, 30u);
}

} // namespace
} // namespace kx::test
