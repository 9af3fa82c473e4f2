// The link from a device's output to the host's reader, at the transport itself: messages
// already due, a reader that comes late to them, and counts that must add up. Nothing here
// depends on how fast the machine runs.
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SimFixture.h"
#include "depthai/pipeline/datatype/Buffer.hpp"
#include "platform/depthai/src/sim/Transport.hpp"

namespace {

using namespace std::chrono_literals;
using daisim::DeviceClock;
using daisim::Transport;
using kx::test::sequenceOf;

// A device that booted an hour ago: anything due within its first minutes is due now.
constexpr std::chrono::nanoseconds upFor = 1h;

std::shared_ptr<dai::ADatatype> numbered(std::int64_t n)
{
    auto buffer = std::make_shared<dai::Buffer>();
    buffer->setSequenceNum(n);
    return buffer;
}

TEST(RealTimeTransport, AReaderThatComesLateTakesTheNewestDueMessageAndCountsTheOthersDropped)
{
    // Messages held back together (a stalled stream) fall due at one time: the newest still wins.
    for (const bool together : {false, true})
    for (const std::int64_t waiting : {1, 2, 5}) {
        SCOPED_TRACE(together ? "due together" : "due one after another");
        Transport transport(DeviceClock{upFor});
        for (std::int64_t n = 0; n < waiting; ++n)
            transport.push(numbered(n), std::chrono::seconds(together ? 1 : n + 1));
        const auto message = transport.pop();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(sequenceOf(message), waiting - 1) << waiting;
        EXPECT_EQ(transport.droppedCount(), static_cast<std::uint64_t>(waiting - 1));
        EXPECT_EQ(transport.deliveredCount(), 0u) << "counted once the reader is done with it";
        transport.delivered();
        EXPECT_EQ(transport.deliveredCount(), 1u);
        EXPECT_TRUE(transport.waitIdle(std::chrono::steady_clock::now()));
    }
}

TEST(RealTimeTransport, AMessageNotYetDueWaitsAndIsNeitherDeliveredNorDropped)
{
    Transport transport(DeviceClock{upFor});
    transport.push(numbered(0), 1s);
    transport.push(numbered(1), upFor + 1h);
    const auto message = transport.pop();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(sequenceOf(message), 0);
    transport.delivered();
    EXPECT_FALSE(transport.waitIdle(std::chrono::steady_clock::now())) << "one is still on its way";
    transport.close();
    EXPECT_EQ(transport.pop(), nullptr);
    EXPECT_EQ(transport.deliveredCount(), 1u);
    EXPECT_EQ(transport.droppedCount(), 0u);
}

TEST(StepTransport, DeliversEveryMessageInOrderOnceTheGraphReachesItsTime)
{
    Transport transport(std::nullopt);
    // Two at the same time keep the order they came in.
    transport.push(numbered(0), 1s);
    transport.push(numbered(1), 2s);
    transport.push(numbered(2), 2s);
    transport.push(numbered(3), 3s);
    transport.advance(2s);
    for (std::int64_t n : {0, 1, 2}) {
        const auto message = transport.pop();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(sequenceOf(message), n);
        transport.delivered();
    }
    EXPECT_TRUE(transport.waitIdle(std::chrono::steady_clock::now())) << "the last is not due yet";
    transport.advance(3s);
    EXPECT_FALSE(transport.waitIdle(std::chrono::steady_clock::now()));
    EXPECT_EQ(sequenceOf(transport.pop()), 3);
    transport.delivered();
    EXPECT_EQ(transport.deliveredCount(), 4u);
    EXPECT_EQ(transport.droppedCount(), 0u);
}

// A reader thread against a stream of messages already due: however the two interleave,
// each message is delivered or dropped exactly once, the reader sees them in order and the
// last one always arrives.
TEST(RealTimeTransport, EveryMessageIsDeliveredOrDroppedOnceAndInOrder)
{
    constexpr std::int64_t produced = 2000;
    Transport transport(DeviceClock{upFor});
    std::vector<std::int64_t> seen;
    std::thread reader([&] {
        while (auto message = transport.pop()) {
            seen.push_back(sequenceOf(message));
            transport.delivered();
        }
    });
    for (std::int64_t n = 0; n < produced; ++n)
        transport.push(numbered(n), std::chrono::microseconds(n));
    const bool idle = transport.waitIdle(std::chrono::steady_clock::now() + 60s);
    transport.close();
    reader.join();
    ASSERT_TRUE(idle);
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 1; i < seen.size(); ++i)
        ASSERT_LT(seen[i - 1], seen[i]) << i;
    EXPECT_EQ(seen.back(), produced - 1);
    EXPECT_EQ(transport.deliveredCount(), seen.size());
    EXPECT_EQ(transport.deliveredCount() + transport.droppedCount(), static_cast<std::uint64_t>(produced));
}

} // namespace
