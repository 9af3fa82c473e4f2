// A host stream whose options come after the library's first queue filled up.
#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/depthai/SimFixture.h"
#include "sensor/HostStream.h"

namespace kx::test {
namespace {

using namespace std::chrono_literals;

class HostStream : public SimRegistry {};

// A loaded host reaches the stream after 17 messages: 16 fill the queue the library made and
// the reader holds the 17th. The stream flows on once taken, to callbacks and to takes alike.
TEST_F(HostStream, FlowsOnWhenTakenAfterTheFirstQueueFilled)
{
    auto camera = addDevice();
    dai::Device device(probeGraph("go", 0), info(camera.mxid()));
    Collector early;
    device.getOutputQueue("out")->addCallback(
        [&](std::shared_ptr<dai::ADatatype> message) { early.add(std::to_string(sequenceOf(message))); });
    camera.step(17); // after the start's message: 0 to 15 queued, 16 held, 17 on its way
    ASSERT_TRUE(early.waitUntil([](const auto& texts) { return !texts.empty() && texts.back() == "15"; }));
    ASSERT_FALSE(camera.drain(200ms)) << "the reader holds a message for want of room";

    auto queue = Sensor::takeHostStream(device, "out");
    EXPECT_EQ(queue->getMaxSize(), 1u);
    EXPECT_FALSE(queue->getBlocking());
    Collector late;
    queue->addCallback([&](std::shared_ptr<dai::ADatatype> message) { late.add(std::to_string(sequenceOf(message))); });
    ASSERT_TRUE(camera.drain(10s)) << "the held messages were delivered";
    const auto before = late.texts().size();
    camera.step(3);
    ASSERT_TRUE(camera.drain(10s));
    const auto texts = late.texts();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before), texts.end()),
              (std::vector<std::string>{"18", "19", "20"}));
    EXPECT_EQ(sequenceOf(queue->tryGet()), 20) << "the newest is kept for a take";
}

} // namespace
} // namespace kx::test
