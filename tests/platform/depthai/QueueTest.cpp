// Host queues, their callbacks and the device's threads, driven by the probe script.
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "SimFixture.h"

namespace {

using kx::test::Collector;
using kx::test::probeGraph;
using kx::test::sequenceOf;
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
        daisim::registry().setTimeScale(0.0001);
        handle_ = daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd", daisim::Mode::Step));
    }

    // A script that sends when the graph starts and then at every tick of the device clock.
    // The start's message is taken here, and its delivery finished (the reader queues a
    // message before its callbacks run), so that a test sees what its own steps make.
    std::unique_ptr<dai::Device> open()
    {
        auto device = std::make_unique<dai::Device>(probeGraph("go", 0), info(handle_->mxid()));
        EXPECT_EQ(device->getOutputQueue("out")->get<dai::Buffer>()->getSequenceNum(), 0);
        EXPECT_TRUE(handle_->drain());
        return device;
    }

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

// A script runs on the device's processor, not on the cameras' ticks: a probe is answered
// as the graph starts, without a step, and then only once its sleep is over.
TEST_F(Queues, ProbeScriptAnswersInStepModeWithoutAStep)
{
    dai::Device device(probeGraph(), info(handle_->mxid()));
    auto queue = device.getOutputQueue("out", 2, false);
    bool timedOut = false;
    // As long as a loaded machine may need (scaled: a few seconds).
    const auto first = queue->get<dai::Buffer>(std::chrono::hours(10), timedOut);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(text(first), "go");
    EXPECT_EQ(first->getSequenceNum(), 0);
    EXPECT_EQ(queue->get<dai::Buffer>(std::chrono::seconds(10), timedOut), nullptr) << "the script sleeps";
    EXPECT_TRUE(timedOut);

    handle_->step(2); // the first tick falls within the sleep (2 ms scaled), the second after it
    ASSERT_TRUE(handle_->drain());
    const auto kept = queue->tryGetAll<dai::Buffer>();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->getSequenceNum(), 1);
    EXPECT_GT(kept[0]->getTimestampDevice(), first->getTimestampDevice());
}

TEST_F(Queues, SizeZeroQueueStoresNothingButCallsItsCallbacks)
{
    auto device = open();
    auto queue = device->getOutputQueue("out", 0, false);
    Collector seen;
    queue->addCallback([&](std::shared_ptr<dai::ADatatype> message) { seen.add(text(message)); });
    handle_->step(20); // more than the 16 places a queue is made with
    ASSERT_TRUE(handle_->drain());
    EXPECT_EQ(seen.texts(), std::vector<std::string>(20, "go"));
    EXPECT_TRUE(queue->tryGetAll<dai::Buffer>().empty());
    EXPECT_EQ(handle_->stats()["delivered"], 21); // and the start's
}

// The reader queues a message before it runs the callbacks: a callback finds its own
// message in the queue.
TEST_F(Queues, ACallbackFindsItsMessageQueuedAlready)
{
    auto device = open();
    auto queue = device->getOutputQueue("out", 1, false);
    Collector seen;
    queue->addCallback([&](std::shared_ptr<dai::ADatatype> message) {
        const auto queued = queue->tryGet<dai::Buffer>();
        seen.add(queued == message ? "queued" : queued ? "another" : "not queued");
    });
    handle_->step(3);
    ASSERT_TRUE(handle_->drain());
    EXPECT_EQ(seen.texts(), std::vector<std::string>(3, "queued"));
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
    EXPECT_EQ(kept[0]->getSequenceNum(), 4);
    EXPECT_EQ(kept[1]->getSequenceNum(), 5);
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

TEST_F(Queues, UnknownStreamsAreRefused)
{
    auto device = open();
    try {
        device->getOutputQueue("nope", 1, false);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Queue for stream name 'nope' doesn't exist");
    }
    EXPECT_THROW(device->getInputQueue("out"), std::runtime_error);
}

// The device closes its link before its queues: after a close by the host, as after a
// disconnect, the getters throw the link's text. A queue closed on its own has met no link
// failure, and throws an empty text. Callbacks can always be added and removed.
TEST_F(Queues, ClosedQueuesThrowTheirReasonFromEveryGetter)
{
    struct Case {
        const char* what;
        std::function<void(std::unique_ptr<dai::Device>&, dai::DataOutputQueue&)> close;
        std::string expected;
    } cases[] = {
        {"the device closed by the host", [](auto& device, auto&) { device.reset(); }, closedText},
        {"the queue closed by the host", [](auto&, auto& queue) { queue.close(); }, ""},
        {"device gone (last: it stays gone)", [this](auto&, auto&) { handle_->disconnect(); }, closedText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = open();
        auto queue = device->getOutputQueue("out", 1, false);
        c.close(device, *queue);
        EXPECT_TRUE(queue->isClosed());
        for (auto operation : std::vector<std::function<void()>>{
                 [&] { queue->tryGetAll<dai::Buffer>(); },
                 [&] { queue->tryGet<dai::Buffer>(); },
                 [&] { queue->get<dai::Buffer>(); },
                 [&] {
                     bool timedOut = false;
                     queue->get<dai::Buffer>(std::chrono::seconds(1), timedOut);
                 },
                 [&] { queue->getMaxSize(); },
                 [&] { queue->setBlocking(true); },
             }) {
            try {
                operation();
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(e.what(), c.expected);
            }
        }
        int id = -1;
        EXPECT_NO_THROW(id = queue->addCallback([] {}));
        EXPECT_NO_THROW(EXPECT_TRUE(queue->removeCallback(id)));
        device.reset();
        EXPECT_FALSE(handle_->isOpen());
    }
}

// A get that waits when the queue closes returns nothing, as timed out; one that begins
// after the close throws. Which of the two a race gives is not known, so it runs until the
// first kind happened.
TEST_F(Queues, ATimedGetWhoseQueueClosesReturnsNothingAsTimedOut)
{
    int waited = 0;
    for (int attempt = 0; attempt < 50 && waited == 0; ++attempt) {
        auto device = open();
        auto queue = device->getOutputQueue("out", 1, false);
        Collector started;
        std::shared_ptr<dai::Buffer> got = std::make_shared<dai::Buffer>();
        bool timedOut = false;
        bool threw = false;
        std::thread getter([&] {
            started.add("get");
            try {
                got = queue->get<dai::Buffer>(std::chrono::hours(1), timedOut);
            } catch (const std::runtime_error& e) {
                threw = true;
                EXPECT_EQ(e.what(), closedText);
            }
        });
        ASSERT_TRUE(started.waitFor(1));
        device.reset();
        getter.join();
        if (threw)
            continue;
        ++waited;
        EXPECT_EQ(got, nullptr);
        EXPECT_TRUE(timedOut);
    }
    EXPECT_EQ(waited, 1);
}

// The library makes each queue with 16 places, blocking. Its reader waits for room before
// it runs the callbacks: new options do not wake it, and once the size is 0 no get gives it
// room, so the stream is silent, callbacks included, until the device closes.
TEST_F(Queues, AFullBlockingQueueWhoseSizeDropsToZeroHoldsItsReaderForGood)
{
    auto device = open();
    auto queue = device->getOutputQueue("out");
    EXPECT_EQ(queue->getMaxSize(), 16u);
    EXPECT_TRUE(queue->getBlocking());
    Collector seen;
    queue->addCallback([&](std::shared_ptr<dai::ADatatype> message) {
        seen.add(std::to_string(sequenceOf(message)));
    });
    handle_->step(20);
    ASSERT_TRUE(seen.waitFor(16));
    const auto held = std::chrono::milliseconds(200);
    EXPECT_FALSE(handle_->drain(held)) << "the 17th message waits for room";
    EXPECT_EQ(seen.texts().size(), 16u) << "and its callbacks wait with it";

    queue->setMaxSize(0);
    queue->setBlocking(false);
    EXPECT_FALSE(handle_->drain(held)) << "options wake nobody";
    EXPECT_EQ(queue->tryGet<dai::Buffer>()->getSequenceNum(), 1);
    EXPECT_FALSE(handle_->drain(held)) << "a get wakes it, and the size 0 holds it again";
    EXPECT_EQ(seen.texts().size(), 16u);
    device.reset(); // ends the wait
    EXPECT_FALSE(handle_->isOpen());
}

// Callbacks run with the queue's callback lock held: a removal waits for a running call.
TEST_F(Queues, RemovingACallbackWaitsForItsRunningCall)
{
    auto device = open();
    auto queue = device->getOutputQueue("out", 0, false);
    Collector entered;
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    const int id = queue->addCallback([&] {
        entered.add("in");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!release && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        finished = true;
    });
    handle_->step();
    ASSERT_TRUE(entered.waitFor(1));
    Collector removed;
    std::thread remover([&] {
        EXPECT_TRUE(queue->removeCallback(id));
        removed.add(finished ? "after the call" : "during the call");
    });
    EXPECT_FALSE(removed.waitFor(1, std::chrono::milliseconds(200))) << "removal returned during the call";
    release = true;
    remover.join();
    EXPECT_EQ(removed.texts(), std::vector<std::string>{"after the call"});
}

// The library's callback lock is not recursive: such a call would hang the reader for ever.
TEST_F(Queues, ACallbackThatRemovesItselfStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto device = open();
            auto queue = device->getOutputQueue("out", 0, false);
            int self = -1;
            self = queue->addCallback([&] { queue->removeCallback(self); });
            handle_->step();
            handle_->drain();
        },
        "removeCallback called from a callback of queue 'out'");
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

// The library's close takes its own callbacks off every queue under the lock a running
// callback holds: closing the device from a queue callback would wait for ever.
TEST_F(Queues, ClosingTheDeviceFromAQueueCallbackStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto device = open();
            auto queue = device->getOutputQueue("out", 0, false);
            queue->addCallback([&] { device.reset(); });
            handle_->step();
            handle_->drain();
        },
        "Device closed from a callback of queue 'out'");
}

// Adds a colour camera with its control stream to `pipeline`.
dai::Pipeline colorControlGraph(dai::Pipeline pipeline = {})
{
    auto xin = pipeline.create<dai::node::XLinkIn>();
    xin->setStreamName("colorControl");
    auto color = pipeline.create<dai::node::ColorCamera>();
    color->setCamera("color");
    xin->out.link(color->inputControl);
    return pipeline;
}

// A device gone keeps its queues, closed, and its log callbacks; one closed by the host
// forgets its queues. Neither refuses a log callback.
TEST_F(Queues, QueuesAndLogCallbacksAfterADisconnectAndAfterAClose)
{
    dai::Device device(colorControlGraph(probeGraph()), info(handle_->mxid()));
    const auto out = device.getOutputQueue("out");
    const auto control = device.getInputQueue("colorControl");
    const int kept = device.addLogCallback([](dai::LogMessage) {});

    handle_->disconnect();
    EXPECT_TRUE(device.isClosed());
    std::shared_ptr<dai::DataOutputQueue> outAfter;
    std::shared_ptr<dai::DataInputQueue> controlAfter;
    ASSERT_NO_THROW(outAfter = device.getOutputQueue("out"));
    ASSERT_NO_THROW(controlAfter = device.getInputQueue("colorControl"));
    EXPECT_EQ(outAfter, out);
    EXPECT_EQ(controlAfter, control);
    EXPECT_TRUE(outAfter->isClosed());
    try {
        device.getOutputQueue("out", 4, false);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), closedText);
    }
    int added = -1;
    EXPECT_NO_THROW(added = device.addLogCallback([](dai::LogMessage) {}));
    EXPECT_NO_THROW(EXPECT_TRUE(device.removeLogCallback(added)));

    device.close();
    const std::pair<std::string, std::function<void()>> lookups[] = {
        {"out", [&] { device.getOutputQueue("out"); }},
        {"colorControl", [&] { device.getInputQueue("colorControl"); }},
    };
    for (const auto& [name, lookUp] : lookups) {
        try {
            lookUp();
            ADD_FAILURE() << name << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), "Queue for stream name '" + name + "' doesn't exist");
        }
    }
    EXPECT_NO_THROW(EXPECT_TRUE(device.removeLogCallback(kept)));
    EXPECT_NO_THROW(added = device.addLogCallback([](dai::LogMessage) {}));
    EXPECT_NO_THROW(EXPECT_FALSE(device.removeLogCallback(added + 1)));
}

dai::CameraControl exposure(std::uint32_t us)
{
    dai::CameraControl control;
    control.setManualExposure(us, 800);
    return control;
}

std::vector<int> exposuresLogged(const nlohmann::json& log)
{
    std::vector<int> us;
    for (const auto& entry : log)
        us.push_back(entry["fields"]["manualExposure"]["exposureTimeUs"].get<int>());
    return us;
}

// A send queues the message for the writer thread; a link that fails while writing closes
// the queue, and the sends after it throw what the link met.
TEST_F(Queues, InputQueuesWriteWhatIsSentAndCloseWhenTheLinkFails)
{
    handle_->updateFaults([](daisim::Faults& f) { f.controlSendThrows = daisim::ControlSendFault{"colorControl", 1, "link down"}; });
    dai::Device device(colorControlGraph(), info(handle_->mxid()));
    auto queue = device.getInputQueue("colorControl");
    EXPECT_EQ(queue->getMaxSize(), 16u);
    EXPECT_TRUE(queue->getBlocking());
    queue->send(exposure(10000));
    ASSERT_TRUE(handle_->drain());
    const auto log = handle_->controlLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["stream"], "colorControl");
    EXPECT_EQ(log[0]["type"], "CameraControl");
    EXPECT_EQ(log[0]["fields"], (nlohmann::json{{"manualExposure", {{"exposureTimeUs", 10000}, {"sensitivityIso", 800}}}}));

    queue->send(std::make_shared<dai::CameraControl>(exposure(20000))); // taken, then the write fails
    ASSERT_TRUE(handle_->drain());
    try {
        queue->send(exposure(30000));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("link down"), std::string::npos) << e.what();
    }
    EXPECT_EQ(handle_->controlLog().size(), 1u);
    device.close();
    EXPECT_THROW(queue->send(exposure(40000)), std::runtime_error);
}

// A device that stops reading a control stream: 16 messages wait on the host, one more is
// in the writer's hands; then an untimed send waits for room and a timed one gives up.
// Everything queued reaches the device in order once it reads again.
TEST_F(Queues, AStalledInputQueueHoldsItsSendersBackAndLosesNothingItTook)
{
    handle_->updateFaults([](daisim::Faults& f) {
        f.stalls.push_back({"colorControl", 0, std::chrono::milliseconds(1000)});
    });
    dai::Device device(colorControlGraph(), info(handle_->mxid()));
    auto queue = device.getInputQueue("colorControl");
    // Each timed send may wait an hour of the scaled clock (a third of a second): time for
    // the writer to take the first message, never for the device to read.
    std::uint32_t sent = 0;
    while (sent < 20 && queue->send(exposure(100 + sent), std::chrono::hours(1)))
        ++sent;
    EXPECT_EQ(sent, 17u);

    Collector unblocked;
    std::thread sender([&] {
        queue->send(exposure(100 + sent));
        unblocked.add("sent");
    });
    EXPECT_FALSE(unblocked.waitFor(1, std::chrono::milliseconds(200))) << "an untimed send waits for room";
    handle_->step(31); // past the stall: the device reads again
    ASSERT_TRUE(unblocked.waitFor(1));
    sender.join();
    ASSERT_TRUE(handle_->drain());
    std::vector<int> expected;
    for (std::uint32_t i = 0; i <= sent; ++i)
        expected.push_back(static_cast<int>(100 + i));
    EXPECT_EQ(exposuresLogged(handle_->controlLog()), expected);
}

} // namespace
