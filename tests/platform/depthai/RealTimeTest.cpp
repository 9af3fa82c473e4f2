// Simulated cameras in real time: the producer paces the graph by the device clock, the
// one-slot device buffer loses what a slow host does not take, and a disconnect from the
// producer's own tick closes everything. Run under ThreadSanitizer.
#include <atomic>
#include <thread>

#include <opencv2/core/utility.hpp>

#include "StreamFixture.h"

namespace kx::test {
namespace {

using namespace std::chrono_literals;

class RealTime : public SimRegistry {
protected:
    // OpenCV's own worker pool is not instrumented; its hand-offs would read as races.
    RealTime() { cv::setNumThreads(0); }

    daisim::DeviceHandle add(const std::function<void(daisim::Faults&)>& faults = {})
    {
        auto s = spec("0000000000000000A1", "1.3", "oakd", daisim::Mode::RealTime);
        if (faults)
            faults(s.faults);
        return daisim::registry().add(s);
    }

    static StreamGraph graph()
    {
        StreamGraph g;
        g.video = {832, 480};
        return g;
    }
};

TEST_F(RealTime, StreamsThirtyGroupsASecondAndClosesCleanly)
{
    auto handle = add();
    auto device = std::make_unique<dai::Device>(graph().build(), info(handle.mxid()));
    Received<dai::MessageGroup> sync(device->getOutputQueue("sync", 0, false));
    // The first frames wait for each stream configuration's one render; the producer then
    // catches up at once and paces from there. Measure from the fifth group after that.
    ASSERT_TRUE(sync.waitFor(1, 20s));
    const std::size_t settled = sync.all().size() + 4;
    ASSERT_TRUE(sync.waitFor(settled + 1, 20s));
    const auto first = deviceTime(*sync.all()[settled]);
    // Two seconds of the device clock, then the first group after them.
    ASSERT_TRUE(sync.waitUntil([&](const auto& all) { return deviceTime(*all.back()) >= first + 2s; }, 20s));
    device.reset();
    EXPECT_FALSE(handle.isOpen());

    const auto all = sync.all();
    std::size_t inWindow = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) {
            EXPECT_GT(deviceTime(*all[i]), deviceTime(*all[i - 1])) << i;
        }
        // Sixty frame periods of 33333333 ns end just short of two seconds.
        if (i >= settled && deviceTime(*all[i]) < first + 2s - 1ms)
            ++inWindow;
        EXPECT_EQ(all[i]->getNumMessages(), 2u);
    }
    // One group per frame; a host thread that was held up may lose a few in the device's
    // one-slot buffer.
    EXPECT_LE(inWindow, 60u);
    EXPECT_GE(inWindow, 54u);
}

TEST_F(RealTime, ASlowHostLosesGroupsInTheOneSlotBufferAndTheyAreCounted)
{
    auto handle = add();
    dai::Device device(graph().build(), info(handle.mxid()));
    std::atomic<int> received{0};
    device.getOutputQueue("sync", 0, false)->addCallback([&](std::shared_ptr<dai::ADatatype>) {
        ++received;
        // A host that takes three frame periods over each group.
        std::this_thread::sleep_for(100ms);
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (handle.stats()["streams"]["sync"]["dropped"].get<int>() < 6 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const auto stats = handle.stats()["streams"]["sync"];
    EXPECT_GE(stats["dropped"].get<int>(), 6);
    EXPECT_GE(stats["delivered"].get<int>(), 1);
    EXPECT_LT(received.load(), stats["dropped"].get<int>());
}

TEST_F(RealTime, ADisconnectClosesTheQueuesWhileTheProducerRuns)
{
    // From the producer's own tick, and from another thread at any moment.
    for (const bool fromTheProducer : {true, false}) {
        daisim::registry().clear();
        auto handle = add([&](daisim::Faults& f) {
            if (fromTheProducer)
                f.disconnect = daisim::DisconnectFault{10, std::nullopt};
        });
        dai::Device device(graph().build(), info(handle.mxid()));
        auto queue = device.getOutputQueue("sync", 0, false);
        Received<dai::MessageGroup> sync(queue);
        if (!fromTheProducer) {
            ASSERT_TRUE(sync.waitFor(3, 20s));
            handle.disconnect();
        }
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!queue->isClosed() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(queue->isClosed()) << fromTheProducer;
        EXPECT_TRUE(device.isClosed());
        if (fromTheProducer) {
            EXPECT_LE(sync.all().size(), 10u);
        }
        EXPECT_TRUE(dai::DeviceBase::getAllAvailableDevices().empty());
        device.close();
        EXPECT_FALSE(handle.isOpen());
    }
}

} // namespace
} // namespace kx::test
