// Simulated cameras in real time: every group is delivered or dropped in the device's
// one-slot buffer and counted, in order, whatever the machine's load; a producer that starts
// late begins at the tick then due; and a disconnect from the producer's own tick closes
// everything. No rates: how fast the stream runs is
// the pacing test's, alone. Run under ThreadSanitizer.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// What the sync stream's callback saw of one group, and the stream's counts at that moment.
struct Seen {
    std::int64_t sequence = 0;
    std::chrono::nanoseconds time{0};
    std::int64_t members = 0;
    std::uint64_t delivered = 0;
    std::uint64_t dropped = 0;
};

// The sync stream's callback: records each group with the counts, and may hold the host up.
class SyncWatch {
public:
    SyncWatch(dai::Device& device, daisim::DeviceHandle handle, std::function<void(const Seen&)> hold = {})
        : handle_(std::move(handle)), hold_(std::move(hold))
    {
        device.getOutputQueue("sync", 0, false)->addCallback([this](std::shared_ptr<dai::ADatatype> message) {
            const auto group = std::dynamic_pointer_cast<dai::MessageGroup>(message);
            Seen seen;
            {
                // Only this reader thread changes the stream's counts, so they stand still
                // while its callback runs; the device stays open while recording.
                std::lock_guard lock(mutex_);
                if (!recording_)
                    return;
                const auto stats = handle_.stats()["streams"]["sync"];
                seen = {group->getSequenceNum(), deviceTime(*group), static_cast<std::int64_t>(group->getNumMessages()),
                        stats["delivered"].get<std::uint64_t>(), stats["dropped"].get<std::uint64_t>()};
                seen_.push_back(seen);
                changed_.notify_all();
            }
            if (hold_)
                hold_(seen);
        });
    }

    // Waits for `count` groups, then stops recording.
    std::vector<Seen> take(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, 60s, [&] { return seen_.size() >= count; }));
        recording_ = false;
        return seen_;
    }

private:
    daisim::DeviceHandle handle_;
    std::function<void(const Seen&)> hold_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
    bool recording_ = true;
};

// Every group up to the one in hand was delivered or dropped, each once; they arrive in
// order, with rising time stamps, each with its two members.
void expectConserved(const std::vector<Seen>& seen)
{
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].delivered + seen[i].dropped, static_cast<std::uint64_t>(seen[i].sequence)) << i;
        EXPECT_EQ(seen[i].members, 2) << i;
        if (i > 0) {
            EXPECT_GT(seen[i].sequence, seen[i - 1].sequence) << i;
            EXPECT_GT(seen[i].time, seen[i - 1].time) << i;
            EXPECT_EQ(seen[i].delivered, seen[i - 1].delivered + 1) << i;
        }
    }
}

TEST_F(RealTime, StreamsEveryGroupInOrderAndClosesCleanly)
{
    auto handle = add();
    auto device = std::make_unique<dai::Device>(graph().build(), info(handle.mxid()));
    SyncWatch sync(*device, handle);
    const auto seen = sync.take(30);
    device.reset();
    EXPECT_FALSE(handle.isOpen());
    expectConserved(seen);
}

TEST_F(RealTime, AHostThatFallsBehindLosesAllButTheNewestGroupAndEveryOneIsCounted)
{
    auto handle = add();
    auto g = graph();
    g.rectifiedRight = true;
    dai::Device device(g.build(), info(handle.mxid()));
    // The rectified picture comes from every tick on a stream of its own, so its frames
    // tell how many ticks, each with one group, ran while the sync callback was held up.
    Received<dai::ImgFrame> rectified(device.getOutputQueue("rectified", 0, false));
    constexpr std::size_t ticksHeld = 6;
    std::atomic<bool> held{false};
    SyncWatch sync(device, handle, [&](const Seen& group) {
        if (held.exchange(true))
            return;
        EXPECT_TRUE(rectified.waitUntil(
            [&](const auto& frames) {
                return static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(), [&](const auto& frame) {
                           return deviceTime(*frame) > group.time;
                       })) >= ticksHeld;
            },
            60s));
    });
    const auto seen = sync.take(5);
    device.close();
    ASSERT_GE(seen.size(), 2u);
    expectConserved(seen);
    // The groups of those ticks were all due when the host came back: it took the newest
    // and the others were dropped.
    EXPECT_GE(seen[1].sequence - seen[0].sequence, static_cast<std::int64_t>(ticksHeld) - 1);
    EXPECT_EQ(seen[1].dropped - seen[0].dropped, static_cast<std::uint64_t>(seen[1].sequence - seen[0].sequence - 1));
}

// A producer that starts late, held back after the graph started as a loaded machine would
// hold it, begins at the tick then due: the first frame the host gets is that tick's, made
// after the hold, and none of the overdue ones before it reached the host. The hold is
// shorter than the second after which a running producer skips ahead anyway; the device's
// latency is long enough that everything made in that first tick is still in the one-slot
// buffer when its due time comes.
TEST_F(RealTime, AProducerThatStartsLateBeginsAtTheTickThenDue)
{
    constexpr std::chrono::milliseconds hold{600};
    auto s = spec("0000000000000000A1", "1.3", "oakd", daisim::Mode::RealTime);
    s.latency = 1s;
    auto handle = daisim::registry().add(s);
    handle.loadFaults("{\"producerHoldMs\": " + std::to_string(hold.count()) + "}");
    auto g = graph();
    g.fps = 5;
    g.rectifiedRight = true;
    const auto ticksHeld = static_cast<std::int64_t>(static_cast<float>(hold.count()) * g.fps / 1000);
    dai::Device device(g.build(), info(handle.mxid()));
    // The rectified picture is numbered by the tick that made it.
    Received<dai::ImgFrame> rectified(device.getOutputQueue("rectified", 0, false));
    SyncWatch sync(device, handle);
    const auto seen = sync.take(3);
    ASSERT_TRUE(rectified.waitFor(3, 60s));
    const auto frames = rectified.all();
    device.close();
    expectConserved(seen);
    EXPECT_GE(frames[0]->getSequenceNum(), ticksHeld) << "the first frame is of the tick due when the producer started";
    EXPECT_GE(deviceTime(*frames[0]), s.bootTime + hold) << "the first frame was made after the hold";
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_GT(frames[i]->getSequenceNum(), frames[i - 1]->getSequenceNum()) << i;
}

// Controls sent from two host threads while the producer makes frames: each send is queued,
// written by the queue's writer and logged with the tick it takes effect at, in tick order,
// none lost.
TEST_F(RealTime, ControlsSentWhileFramesAreMadeAreLoggedInTickOrder)
{
    auto handle = add();
    dai::Device device(graph().build(), info(handle.mxid()));
    Received<dai::MessageGroup> sync(device.getOutputQueue("sync", 0, false));
    ASSERT_TRUE(sync.waitFor(2, 20s)) << "the producer runs";
    auto queue = device.getInputQueue("colorControl");
    constexpr int sends = 40;
    const auto send = [&queue](int first) {
        for (int i = 0; i < sends; ++i)
            queue->send(dai::CameraControl().setManualWhiteBalance(first + i));
    };
    std::thread other(send, 6000);
    send(3000);
    other.join();
    ASSERT_TRUE(handle.drainControls());
    const auto log = handle.controlLog();
    ASSERT_EQ(log.size(), 2u * sends);
    for (std::size_t i = 1; i < log.size(); ++i)
        EXPECT_LE(log[i - 1]["tick"].get<std::int64_t>(), log[i]["tick"].get<std::int64_t>()) << i;
    // The ticks the controls were logged for run, with the controls in them. The colour
    // camera runs at the tick rate, so its frames carry the number of the tick that made
    // them; a group's own number counts groups, and ticks a busy producer left out made none.
    const auto last = log.back()["tick"].get<std::int64_t>();
    EXPECT_TRUE(sync.waitUntil(
        [&](const auto& groups) { return member(groups.back(), "\x02")->getSequenceNum() > last; }, 20s));
    device.close();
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
