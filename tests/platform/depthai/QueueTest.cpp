// Host queues, their callbacks and the device's threads, driven by the probe script.
#include <atomic>
#include <memory>
#include <thread>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "SimFixture.h"

namespace {

using kx::test::Collector;
using kx::test::probeGraph;
using kx::test::SimRegistry;

const std::string closedText =
    "Communication exception - possible device error/misconfiguration. Original message "
    "'Couldn't read data from stream: 'out' (X_LINK_ERROR)'";

std::string text(const std::shared_ptr<dai::ADatatype>& message)
{
    const auto& data = std::dynamic_pointer_cast<dai::Buffer>(message)->getData();
    return std::string(data.begin(), data.end());
}

class Queues : public SimRegistry {
protected:
    Queues()
    {
        // The script sends at every tick of the device clock.
        daisim::registry().setTimeScale(0.0001);
        handle_ = daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd", daisim::Mode::Step));
    }

    std::unique_ptr<dai::Device> open() { return std::make_unique<dai::Device>(probeGraph(), info(handle_->mxid())); }

    std::optional<daisim::DeviceHandle> handle_;
};

TEST_F(Queues, ProbeScriptAnswersOnItsStreamInRealTime)
{
    daisim::registry().setTimeScale(0.1);
    auto spec = this->spec("0000000000000000B2", "1.4", "oakd", daisim::Mode::RealTime);
    struct Case {
        bool silent;
        std::optional<std::string> bytes;
        std::string expected; // empty: nothing arrives
    } cases[] = {{false, std::nullopt, "go"}, {false, std::string("no"), "no"}, {true, std::nullopt, ""}};
    auto device = daisim::registry().add(spec);
    for (const auto& c : cases) {
        device.updateFaults([&](daisim::Faults& f) {
            f.probeSilent = c.silent;
            f.probeBytes.reset();
            if (c.bytes)
                f.probeBytes = std::vector<std::uint8_t>(c.bytes->begin(), c.bytes->end());
        });
        dai::Device open(probeGraph(), info(device.mxid()));
        auto queue = open.getOutputQueue("out", 2, false);
        bool timedOut = false;
        // An answer is waited for as long as a loaded machine may need; silence for a
        // second (both times scaled) shows that none comes.
        const auto wait = c.expected.empty() ? std::chrono::seconds(10) : std::chrono::seconds(600);
        auto message = queue->get<dai::Buffer>(wait, timedOut);
        EXPECT_EQ(timedOut, c.expected.empty());
        if (message) {
            EXPECT_EQ(text(message), c.expected);
            EXPECT_GE(message->getTimestampDevice().time_since_epoch(), std::chrono::milliseconds(1200));
        }
    }
}

TEST_F(Queues, SizeZeroQueueStoresNothingButCallsItsCallbacks)
{
    auto device = open();
    auto queue = device->getOutputQueue("out", 0, false);
    Collector seen;
    queue->addCallback([&](std::shared_ptr<dai::ADatatype> message) { seen.add(text(message)); });
    handle_->step(3);
    ASSERT_TRUE(handle_->drain());
    EXPECT_EQ(seen.texts(), (std::vector<std::string>{"go", "go", "go"}));
    EXPECT_TRUE(queue->tryGetAll<dai::Buffer>().empty());
    EXPECT_EQ(handle_->stats()["delivered"], 3);
}

TEST_F(Queues, FullNonBlockingQueueDropsItsOldestAndRepeatedCallsShareTheQueue)
{
    auto device = open();
    auto queue = device->getOutputQueue("out", 2, false);
    handle_->step(5);
    ASSERT_TRUE(handle_->drain());
    auto again = device->getOutputQueue("out", 4, false);
    EXPECT_EQ(again, queue);
    EXPECT_EQ(queue->getMaxSize(), 4u);
    auto kept = queue->tryGetAll<dai::Buffer>();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0]->getSequenceNum(), 3);
    EXPECT_EQ(kept[1]->getSequenceNum(), 4);
    EXPECT_LT(kept[0]->getTimestampDevice(), kept[1]->getTimestampDevice());
}

TEST_F(Queues, AThrowingCallbackIsLoggedAndTheNextOneStillRuns)
{
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    auto log = spdlog::get("depthai");
    ASSERT_NE(log, nullptr);
    log->sinks().push_back(sink);
    {
        auto device = open();
        auto queue = device->getOutputQueue("out", 0, false);
        queue->addCallback([](std::shared_ptr<dai::ADatatype>) { throw std::runtime_error("boom"); });
        std::atomic<int> calls{0};
        queue->addCallback([&](std::shared_ptr<dai::ADatatype>) { ++calls; });
        handle_->step(2);
        ASSERT_TRUE(handle_->drain());
        EXPECT_EQ(calls, 2);
    }
    log->sinks().pop_back();
    auto lines = sink->last_formatted();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Callback with id: 0 throwed an exception: boom"), std::string::npos) << lines[0];
}

TEST_F(Queues, ClosedQueuesThrowAndUnknownStreamsAreRefused)
{
    auto device = open();
    try {
        device->getOutputQueue("nope", 1, false);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Queue for stream name 'nope' doesn't exist");
    }
    EXPECT_THROW(device->getInputQueue("out"), std::runtime_error);
    auto queue = device->getOutputQueue("out", 1, false);
    device.reset();
    EXPECT_TRUE(queue->isClosed());
    for (auto operation : std::vector<std::function<void()>>{
             [&] { queue->tryGetAll<dai::Buffer>(); },
             [&] {
                 bool timedOut = false;
                 queue->get<dai::Buffer>(std::chrono::seconds(1), timedOut);
             },
             [&] { queue->addCallback([] {}); },
         }) {
        try {
            operation();
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), closedText);
        }
    }
    EXPECT_FALSE(handle_->isOpen());
    EXPECT_EQ(dai::DeviceBase::getAllAvailableDevices().size(), 1u);
}

TEST_F(Queues, GetWaitsOnlyTheScaledTimeout)
{
    daisim::registry().setTimeScale(0.001);
    auto device = open();
    auto queue = device->getOutputQueue("out", 1, false);
    bool timedOut = false;
    EXPECT_EQ(queue->get<dai::Buffer>(std::chrono::seconds(10), timedOut), nullptr);
    EXPECT_TRUE(timedOut);
    handle_->step();
    ASSERT_TRUE(handle_->drain());
    EXPECT_NE(queue->get<dai::Buffer>(std::chrono::seconds(10), timedOut), nullptr);
    EXPECT_FALSE(timedOut);
}

TEST_F(Queues, ClosingFromACallbackEndsEveryCallback)
{
    auto device = open();
    auto queue = device->getOutputQueue("out", 0, false);
    Collector closed;
    std::atomic<int> calls{0};
    queue->addCallback([&](std::shared_ptr<dai::ADatatype>) {
        ++calls;
        device.reset(); // on the reader thread of "out"
        closed.add("closed");
    });
    queue->addCallback([&](std::shared_ptr<dai::ADatatype>) { ++calls; });
    handle_->step(3);
    ASSERT_TRUE(closed.waitFor(1));
    EXPECT_EQ(calls, 1) << "no callback runs once the device is closed";
    EXPECT_FALSE(handle_->isOpen());
    // The device opens again at once.
    dai::Device reopened(info(handle_->mxid()));
    EXPECT_EQ(handle_->openCount(), 2);
}

TEST_F(Queues, InputQueuesRecordWhatIsSentAndFailWhenAFaultIsArmed)
{
    dai::Pipeline pipeline;
    auto xin = pipeline.create<dai::node::XLinkIn>();
    xin->setStreamName("colorControl");
    auto color = pipeline.create<dai::node::ColorCamera>();
    color->setCamera("color");
    xin->out.link(color->inputControl);
    handle_->updateFaults([](daisim::Faults& f) { f.controlSendThrows = daisim::ControlSendFault{"colorControl", 1, "link down"}; });
    dai::Device device(pipeline, info(handle_->mxid()));
    auto queue = device.getInputQueue("colorControl");
    dai::CameraControl control;
    control.setManualExposure(10000, 800);
    queue->send(control);
    EXPECT_THROW(queue->send(std::make_shared<dai::CameraControl>(control)), std::runtime_error);
    const auto log = handle_->controlLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["stream"], "colorControl");
    EXPECT_EQ(log[0]["type"], "CameraControl");
    EXPECT_EQ(log[0]["fields"], (nlohmann::json{{"manualExposure", {{"exposureTimeUs", 10000}, {"sensitivityIso", 800}}}}));
    device.close();
    EXPECT_THROW(queue->send(control), std::runtime_error);
}

} // namespace
