// Control effects and stream faults of the simulated cameras, in step mode.
#include <opencv2/imgproc.hpp>

#include "StreamFixture.h"
#include "platform/depthai/src/sim/scene/FrameTag.hpp"
#include "support/ErrorText.h"

namespace kx::test {
namespace {

using namespace std::chrono_literals;

// Fixture for the fault tests: each device it adds is the usual step-mode test camera from
// addDevice, so nothing happens on it until the test calls step, and every result can be checked
// at a known tick.
class StreamFaults : public SimRegistry {
protected:
    // An empty faults callback leaves the spec's faults as addDevice made them; otherwise the
    // callback edits them before the device is registered, so the faults are in force from the
    // device's first tick.
    static daisim::DeviceHandle add(const std::function<void(daisim::Faults&)>& faults = {},
                                    const char* preset = "oakd")
    {
        return addDevice([&](daisim::DeviceSpec& s) { if (faults) faults(s.faults); }, preset);
    }
};

// Turns groups into the sequence number of one fixed member of each, in the order the groups
// arrived, so a test can compare which ticks reached the host and in what order.
std::vector<std::int64_t> sequences(const std::vector<std::shared_ptr<dai::MessageGroup>>& groups)
{
    std::vector<std::int64_t> out;
    for (const auto& g : groups)
        out.push_back(member(g, "\x01")->getSequenceNum());
    return out;
}

// Converts the NV12 picture to BGR and averages each channel; the fourth entry of the returned
// scalar is unused here.
cv::Scalar meanBgr(const dai::ImgFrame& nv12)
{
    cv::Mat bgr;
    cv::cvtColor(pixels(nv12), bgr, cv::COLOR_YUV2BGR_NV12);
    return cv::mean(bgr);
}

// Each case sends two controls, one per tick, and compares the colour frames of tick 0 and tick 1.
// The first control sets 5000 µs at ISO 800, half of the reference 10000 µs at ISO 800, so the
// reference case expects every channel to double.
TEST_F(StreamFaults, ControlsAreLoggedAndChangeTheNextFrame)
{
    using WB = dai::CameraControl::AutoWhiteBalanceMode;
    // Every case starts from half the reference exposure, so brighter settings do not clip.
    struct Case {
        // Label printed with any failure of this case.
        const char* what;
        dai::CameraControl control;
        // The "fields" the control log should hold for the case's control, as the simulator
        // reports them.
        nlohmann::json fields;
        cv::Scalar ratio; // next frame over this one, per blue, green and red mean
    } cases[] = {
        {"the reference exposure", dai::CameraControl().setManualExposure(10000, 800),
         {{"manualExposure", {{"exposureTimeUs", 10000}, {"sensitivityIso", 800}}}}, {2, 2, 2}},
        {"the same light at a quarter of the ISO", dai::CameraControl().setManualExposure(40000, 200),
         {{"manualExposure", {{"exposureTimeUs", 40000}, {"sensitivityIso", 200}}}}, {2, 2, 2}},
        {"automatic exposure", dai::CameraControl().setAutoExposureEnable().setAutoExposureLock(false),
         {{"autoExposureEnable", true}, {"autoExposureLock", false}}, {2, 2, 2}},
        {"a warm white balance", dai::CameraControl().setAutoWhiteBalanceMode(WB::OFF).setManualWhiteBalance(9750),
         {{"autoWhiteBalanceMode", 0}, {"manualWhiteBalanceK", 9750}}, {2.0 / 3, 1, 1.5}},
        {"anti-banding only", dai::CameraControl().setAntiBandingMode(dai::CameraControl::AntiBandingMode::MAINS_50_HZ),
         {{"antiBandingMode", 1}}, {1, 1, 1}},
    };
    // The registry is cleared for each case, so every case starts on a fresh device at tick 0 with
    // an empty control log.
    for (const auto& c : cases) {
        daisim::registry().clear();
        auto handle = add();
        StreamGraph graph;
        // Depth is turned off; only the colour member of each group is measured.
        graph.depth = false;
        graph.video = {832, 480};
        dai::Device device(graph.build(), info(handle.mxid()));
        Received<dai::MessageGroup> sync(device.getOutputQueue("sync", 0, false));
        // Half of the reference exposure. The second case keeps the reference's
        // exposure-time-times-ISO product (40000 × 200 equals 10000 × 800), so it too expects a
        // ratio of 2.
        device.getInputQueue("colorControl")->send(dai::CameraControl().setManualExposure(5000, 800));
        ASSERT_TRUE(handle.drainControls()); // written before the tick
        // Tick 0 makes the "before" frame with the halved exposure.
        handle.step();
        device.getInputQueue("colorControl")->send(c.control);
        ASSERT_TRUE(handle.drainControls()); // written before the tick
        // Tick 1 is the first tick at which the case's control takes effect, and it makes the
        // "after" frame.
        handle.step();
        ASSERT_TRUE(handle.drain());
        const auto log = handle.controlLog();
        ASSERT_EQ(log.size(), 2u);
        // The second log entry must be at tick 1, because its control was drained after tick 0
        // ran.
        EXPECT_EQ(log[1], (nlohmann::json{{"stream", "colorControl"}, {"tick", 1}, {"type", "CameraControl"}, {"fields", c.fields}}))
            << c.what;
        const auto all = sync.all();
        ASSERT_EQ(all.size(), 2u);
        const cv::Scalar before = meanBgr(*member(all[0], "\x02")), after = meanBgr(*member(all[1], "\x02"));
        // The tolerance is absolute on the ratio. For the warm white balance, blue falls to two
        // thirds and red rises by half while green stays put.
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(after[channel] / before[channel], c.ratio[channel], 0.03) << c.what << " channel " << channel;
    }
}

TEST_F(StreamFaults, MonoExposureProjectorAndStereoSettingsReachTheirImages)
{
    // The oakdpro preset is used so that the projector call has hardware to act on.
    auto handle = add({}, "oakdpro");
    // A hand-built pipeline holding only the right mono camera, its output and its control input.
    dai::Pipeline p;
    auto right = p.create<dai::node::MonoCamera>();
    right->setCamera("right");
    right->setResolution(dai::MonoCameraProperties::SensorResolution::THE_400_P);
    StreamGraph::output(p, "right", right->out);
    StreamGraph::input(p, "monoControl", right->inputControl);
    dai::Device device(p, info(handle.mxid()));
    Received<dai::ImgFrame> frames(device.getOutputQueue("right", 0, false));
    // Tick 0 gives the plain frame at the camera's default exposure.
    handle.step();
    // This control is expected to halve the brightness of tick 1's frame against tick 0's.
    device.getInputQueue("monoControl")->send(dai::CameraControl().setManualExposure(5000, 800));
    ASSERT_TRUE(handle.drainControls()); // written before the tick
    handle.step();
    // The projector is turned on before tick 2, so only the third frame is lit by the dots.
    EXPECT_TRUE(device.setIrLaserDotProjectorIntensity(0.8f));
    handle.step();
    ASSERT_TRUE(handle.drain());
    const auto all = frames.all();
    ASSERT_EQ(all.size(), 3u);
    // Channel 0 is the only channel of a mono picture.
    const double plain = cv::mean(pixels(*all[0]))[0], dimmed = cv::mean(pixels(*all[1]))[0];
    EXPECT_NEAR(dimmed / plain, 0.5, 0.02);
    EXPECT_GT(cv::mean(pixels(*all[2]))[0], dimmed + 3) << "the dots light the room";

    // The threshold filter from a stereo configuration sent while streaming.
    daisim::registry().clear();
    auto stereoHandle = add();
    StreamGraph graph;
    graph.color = false;
    dai::Device stereoDevice(graph.build(), info(stereoHandle.mxid()));
    Received<dai::MessageGroup> sync(stereoDevice.getOutputQueue("sync", 0, false));
    stereoHandle.step();
    // The config is edited through its raw struct: get, change the threshold filter's maxRange to
    // 2000, set back.
    dai::StereoDepthConfig config;
    auto raw = config.get();
    raw.postProcessing.thresholdFilter.maxRange = 2000;
    config.set(raw);
    stereoDevice.getInputQueue("depthConfig")->send(config);
    ASSERT_TRUE(stereoHandle.drainControls()); // written before the tick
    stereoHandle.step();
    ASSERT_TRUE(stereoHandle.drain());
    const auto groups = sync.all();
    ASSERT_EQ(groups.size(), 2u);
    double farBefore = 0, farAfter = 0;
    cv::minMaxLoc(pixels(*member(groups[0], "\x01")), nullptr, &farBefore);
    cv::minMaxLoc(pixels(*member(groups[1], "\x01")), nullptr, &farAfter);
    // Before the config the farthest depth is near 3000. After it, nothing beyond 2000 remains,
    // but values above 1000 show the nearer object was not filtered away.
    EXPECT_GT(farBefore, 2990);
    EXPECT_LE(farAfter, 2000);
    EXPECT_GT(farAfter, 1000) << "the sphere stays";
    // Index 0 is right because the depth config is the only control sent to this device.
    EXPECT_EQ(stereoHandle.controlLog()[0]["fields"]["thresholdFilter"]["maxRange"], 2000);
}

// Dropping colour at tick 1 with a value of 2 removes whole groups: after five ticks only those of
// ticks 0, 3 and 4 arrive.
TEST_F(StreamFaults, DroppedAndCorruptFramesAtTheirTicks)
{
    using Kind = daisim::FrameFault::Kind;
    {
        auto handle = add([](daisim::Faults& f) { f.frames = {{"color", Kind::Drop, 1, 2}}; });
        dai::Device device(StreamGraph{}.build(), info(handle.mxid()));
        Received<dai::MessageGroup> sync(device.getOutputQueue("sync", 0, false));
        handle.step(5);
        ASSERT_TRUE(handle.drain());
        EXPECT_EQ(sequences(sync.all()), (std::vector<std::int64_t>{0, 3, 4}));
    }
    // Expected look of the depth member at every faulty tick: its width, its byte count and its
    // type. A whole 640 × 400 16-bit picture is 640 × 400 × 2 = 512000 bytes, and one byte short
    // is 511999.
    struct Case {
        Kind kind;
        unsigned width;
        std::size_t bytes;
        dai::ImgFrame::Type type;
    } cases[] = {{Kind::ZeroWidth, 0, 640 * 400 * 2, dai::ImgFrame::Type::RAW16},
                 {Kind::OneByteShort, 640, 640 * 400 * 2 - 1, dai::ImgFrame::Type::RAW16},
                 {Kind::Bitstream, 640, 640 * 400 * 2, dai::ImgFrame::Type::BITSTREAM}};
    for (const auto& c : cases) {
        daisim::registry().clear();
        // No end is given, so the fault holds from tick 1 through every later tick, and both
        // groups after the first must show it.
        auto handle = add([&](daisim::Faults& f) { f.frames = {{"depth", c.kind, 1, std::nullopt}}; });
        StreamGraph graph;
        graph.color = false;
        dai::Device device(graph.build(), info(handle.mxid()));
        Received<dai::MessageGroup> sync(device.getOutputQueue("sync", 0, false));
        handle.step(3);
        ASSERT_TRUE(handle.drain());
        const auto all = sync.all();
        ASSERT_EQ(all.size(), 3u);
        EXPECT_EQ(member(all[0], "\x01")->getWidth(), 640u) << "intact before the fault";
        for (std::size_t i = 1; i < all.size(); ++i) {
            const auto depth = member(all[i], "\x01");
            EXPECT_EQ(depth->getWidth(), c.width);
            EXPECT_EQ(depth->getData().size(), c.bytes);
            EXPECT_EQ(depth->getType(), c.type);
        }
    }
}

// Each case faults the sync stream at tick 2 and measures groups 2 and 3 against group 1's time.
TEST_F(StreamFaults, TimeStampsRepeatOrJump)
{
    using Kind = daisim::TimestampFault::Kind;
    // The spacing of the ticks that the expected differences are built from.
    constexpr std::chrono::nanoseconds period(33333333);
    struct Case {
        daisim::TimestampFault fault;
        std::chrono::nanoseconds third; // after the second group's time
        // Also measured from the second group's time. For the duplicate, 2 × period shows that
        // group 3 is back on schedule. For a jump of -1 s, 2 × period - 1 s shows that the shift
        // stays on every later group.
        std::chrono::nanoseconds fourth;
    } cases[] = {{{"sync", Kind::Duplicate, 2, 0ns}, 0ns, 2 * period},
                 {{"sync", Kind::Jump, 2, -1s}, period - 1s, 2 * period - 1s},
                 {{"sync", Kind::Jump, 2, 5s}, period + 5s, 2 * period + 5s}};
    for (const auto& c : cases) {
        daisim::registry().clear();
        auto handle = add([&](daisim::Faults& f) { f.timestamps = {c.fault}; });
        dai::Device device(StreamGraph{}.build(), info(handle.mxid()));
        Received<dai::MessageGroup> sync(device.getOutputQueue("sync", 0, false));
        handle.step(4);
        ASSERT_TRUE(handle.drain());
        const auto all = sync.all();
        ASSERT_EQ(all.size(), 4u);
        // Group 1 is the last unfaulted time and is the reference for both checks.
        EXPECT_EQ(deviceTime(*all[2]) - deviceTime(*all[1]), c.third);
        EXPECT_EQ(deviceTime(*all[3]) - deviceTime(*all[1]), c.fourth);
    }
}

TEST_F(StreamFaults, LateAndReorderedDelivery)
{
    {
        // A reorder of 2 swaps neighbouring groups: after six ticks the host has 1, 0, 3, 2 and 5,
        // while tick 4's group is still held behind tick 5's.
        auto handle = add([](daisim::Faults& f) { f.delivery = {{"sync", 0ms, 2}}; });
        dai::Device device(StreamGraph{}.build(), info(handle.mxid()));
        Received<dai::MessageGroup> sync(device.getOutputQueue("sync", 0, false));
        handle.step(6);
        ASSERT_TRUE(handle.drain());
        EXPECT_EQ(sequences(sync.all()), (std::vector<std::int64_t>{1, 0, 3, 2, 5}));
    }
    daisim::registry().clear();
    // A 100 ms delivery delay with no reordering; groups stay back until the device clock passes
    // their time plus the delay.
    auto handle = add([](daisim::Faults& f) { f.delivery = {{"sync", 100ms, 0}}; });
    dai::Device device(StreamGraph{}.build(), info(handle.mxid()));
    Received<dai::MessageGroup> sync(device.getOutputQueue("sync", 0, false));
    // Four ticks advance the clock by three tick spacings, 3 × 33333333 = 99999999 ns, so group 0
    // is still a nanosecond short of due.
    handle.step(4); // 100 ms less a nanosecond of the device clock
    ASSERT_TRUE(handle.drain());
    EXPECT_TRUE(sync.all().empty());
    // Tick 4 moves the clock past 100 ms after tick 0, so group 0 alone is released.
    handle.step();
    ASSERT_TRUE(handle.drain());
    EXPECT_EQ(sequences(sync.all()), (std::vector<std::int64_t>{0}));
    // One more tick releases group 1 on the same rule.
    handle.step();
    ASSERT_TRUE(handle.drain());
    EXPECT_EQ(sequences(sync.all()), (std::vector<std::int64_t>{0, 1}));
}

// A stall holds what the stream sends until it ends, then lets all of it through in order
// (in real time the one-slot buffer keeps only the newest); the ticks it counts from are the
// ones the handle reports.
TEST_F(StreamFaults, AStalledStreamDeliversWhatItHeldWhenTheStallEnds)
{
    auto handle = add();
    // With no device open there is no next tick to report.
    EXPECT_EQ(handle.nextTick(), std::nullopt) << "closed";
    StreamGraph graph;
    graph.imu = true;
    dai::Device device(graph.build(), info(handle.mxid()));
    Received<dai::MessageGroup> sync(device.getOutputQueue("sync", 0, false));
    Received<dai::IMUData> imu(device.getOutputQueue("imu", 0, false));
    // Opening the device starts the tick count at 0.
    EXPECT_EQ(handle.nextTick(), 0);
    handle.step();
    ASSERT_TRUE(handle.drain());
    EXPECT_EQ(sequences(sync.all()), (std::vector<std::int64_t>{0}));
    const auto from = handle.nextTick();
    ASSERT_EQ(from, 1);
    // Ticks 1 to 3 lie within 90 ms of tick 1's time; tick 4 comes after.
    handle.updateFaults([&](daisim::Faults& f) { f.stalls = {{"sync", *from, 90ms}}; });
    // Ticks 1 to 3 run inside the stall, so their groups are held back and none reaches the host.
    handle.step(3);
    ASSERT_TRUE(handle.drain());
    EXPECT_EQ(sequences(sync.all()), (std::vector<std::int64_t>{0})) << "held";
    EXPECT_EQ(handle.nextTick(), 4);
    // Tick 4 falls past the stall's end: the held groups 1 to 3 go out in order, followed by tick
    // 4's own.
    handle.step();
    ASSERT_TRUE(handle.drain());
    EXPECT_EQ(sequences(sync.all()), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    // Another stream's stall leaves this one alone.
    const auto later = handle.nextTick();
    ASSERT_TRUE(later.has_value());
    // The inertial count is taken after a drain, so the check below sees only what the next tick
    // adds.
    const auto imuBefore = imu.all().size();
    ASSERT_GT(imuBefore, 0u);
    // A one-second stall on imu from the next tick, while the sync groups keep arriving.
    handle.updateFaults([&](daisim::Faults& f) { f.stalls = {{"imu", *later, 1000ms}}; });
    handle.step();
    ASSERT_TRUE(handle.drain());
    EXPECT_EQ(sequences(sync.all()), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(imu.all().size(), imuBefore) << "the inertial stream is the one held";
}

TEST_F(StreamFaults, AccelerometerZerosStopsOrIsDisturbed)
{
    // The cases are judged only by their effect: every sample zeroed, only two messages in five
    // ticks, a fixed offset of (1, -2, 0.5), or a disturbance whose size lies between 1e-4 and 2.
    struct Case {
        daisim::ImuFault fault;
        std::size_t messages;
        std::function<void(const cv::Vec3d& clean, const cv::Vec3d& faulty)> check;
    } cases[] = {
        {{true, std::nullopt, 0, {0, 0, 0}, 1}, 4, [](const cv::Vec3d&, const cv::Vec3d& a) { EXPECT_EQ(a, cv::Vec3d(0, 0, 0)); }},
        {{false, 5, 0, {0, 0, 0}, 1}, 2, [](const cv::Vec3d&, const cv::Vec3d&) {}},
        {{false, std::nullopt, 0, {1, -2, 0.5}, 1}, 4,
         [](const cv::Vec3d& clean, const cv::Vec3d& a) { EXPECT_LT(cv::norm(a - clean - cv::Vec3d(1, -2, 0.5)), 1e-5); }},
        {{false, std::nullopt, 0.3, {0, 0, 0}, 7}, 4,
         [](const cv::Vec3d& clean, const cv::Vec3d& a) {
             EXPECT_GT(cv::norm(a - clean), 1e-4);
             EXPECT_LT(cv::norm(a - clean), 2.0);
         }},
    };
    // The clean reference is the first sample of a fault-free device. Every sample of every case
    // is compared with this one vector, so the test relies on the clean reading being the same at
    // every sample.
    const cv::Vec3d clean = [&] {
        auto handle = add();
        StreamGraph graph;
        graph.color = graph.depth = false;
        graph.imu = true;
        dai::Device device(graph.build(), info(handle.mxid()));
        Received<dai::IMUData> imu(device.getOutputQueue("imu", 0, false));
        handle.step(2);
        EXPECT_TRUE(handle.drain());
        const auto& a = imu.all().at(0)->packets.at(0).acceleroMeter;
        return cv::Vec3d(a.x, a.y, a.z);
    }();
    for (const auto& c : cases) {
        daisim::registry().clear();
        // The registry was cleared just before, so each case runs on a new device with its own
        // fault from tick 0.
        auto handle = add([&](daisim::Faults& f) { f.imu = c.fault; });
        StreamGraph graph;
        graph.color = graph.depth = false;
        graph.imu = true;
        dai::Device device(graph.build(), info(handle.mxid()));
        Received<dai::IMUData> imu(device.getOutputQueue("imu", 0, false));
        handle.step(5);
        ASSERT_TRUE(handle.drain());
        const auto all = imu.all();
        // Message counts differ by case: the stopping fault leaves two messages in five ticks,
        // where the others give four.
        ASSERT_EQ(all.size(), c.messages);
        for (const auto& data : all)
            for (const auto& packet : data->packets) {
                const auto& a = packet.acceleroMeter;
                c.check(clean, cv::Vec3d(a.x, a.y, a.z));
            }
    }
}

TEST_F(StreamFaults, DisconnectClosesEveryQueueAndLeavesDiscoveryUntilItReappears)
{
    // The device disconnects at tick 2 and reappears 300 ms later.
    auto handle = add([](daisim::Faults& f) { f.disconnect = daisim::DisconnectFault{2, 300ms}; });
    dai::Device device(StreamGraph{}.build(), info(handle.mxid()));
    auto syncQueue = device.getOutputQueue("sync", 0, false);
    Received<dai::MessageGroup> sync(syncQueue);
    auto control = device.getInputQueue("colorControl");
    // Ticks 0 and 1 run normally and are drained; tick 2 of the next three then disconnects.
    handle.step(2);
    ASSERT_TRUE(handle.drain());
    handle.step(3);
    EXPECT_EQ(sync.all().size(), 2u) << "the ticks before the disconnect";
    EXPECT_TRUE(device.isClosed());
    EXPECT_FALSE(handle.isOpen());
    // Builds the text in which the library wraps a stream failure, used to match the exact
    // exception message.
    const auto closed = [](const std::string& failure) {
        return "Communication exception - possible device error/misconfiguration. Original message '" + failure + "'";
    };
    // An input queue learns of it when it next writes: that send is taken and lost.
    control->send(dai::CameraControl().setManualFocus(90));
    const auto written = std::chrono::steady_clock::now() + 5s;
    while (!control->isClosed() && std::chrono::steady_clock::now() < written)
        std::this_thread::yield();
    // After the disconnect, both a read of the output queue and a write to the input queue must
    // throw with their own stream names.
    for (const auto& [failure, operation] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"Couldn't read data from stream: 'sync' (X_LINK_ERROR)", [&] { syncQueue->tryGetAll<dai::MessageGroup>(); }},
             {"Couldn't write data to stream: 'colorControl' (X_LINK_ERROR)",
              [&] { control->send(dai::CameraControl().setManualFocus(100)); }}}) {
        try {
            operation();
            // Reached only if the operation returned without throwing.
            ADD_FAILURE() << failure << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), closed(failure));
        }
    }
    EXPECT_THROW(device.setIrFloodLightIntensity(0.5f), std::runtime_error);
    // A disconnected device is absent from discovery.
    EXPECT_TRUE(dai::DeviceBase::getAllAvailableDevices().empty());
    device.close();
    // Back after 300 ms.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Polls until the device comes back, up to 5 s, which is well past the 300 ms absence.
    while (dai::DeviceBase::getAllAvailableDevices().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(dai::DeviceBase::getAllAvailableDevices().size(), 1u);
    dai::Device again(StreamGraph{}.build(), info(handle.mxid()));
    Received<dai::MessageGroup> resumed(again.getOutputQueue("sync", 0, false));
    handle.step(3);
    ASSERT_TRUE(handle.drain());
    // Three groups in three ticks show that the disconnect fault does not fire again after
    // reconnecting.
    EXPECT_EQ(resumed.all().size(), 3u) << "the disconnect happens once";
}

// A fault on a stream the device does not have would never happen: it is refused where it
// is written, naming the stream and the ones the device has. Capture streams come with the
// product; the graph's own streams are known, and checked, while a graph runs.
TEST_F(StreamFaults, AFaultOnAStreamTheDeviceDoesNotHaveIsRefused)
{
    // The oakd capture streams, in the order the errors list them.
    const std::string oakd = "color, left, right, depth, rectifiedRight, imu";
    const std::string config = "Simulator configuration (inline JSON): devices[0].faults.";
    struct Case {
        const char* what;
        const char* preset;
        const char* faults;
        std::string error;
    } configured[] = {
        {"a stream no device has", "oakd", R"({"frames": [{"stream": "nosuch"}]})",
         config + "frames[0].stream \"nosuch\": no such stream on this device (its streams: " + oakd + ")"},
        {"the second of two", "oakd", R"({"frames": [{"stream": "depth"}, {"stream": "colour", "kind": "zeroWidth"}]})",
         config + "frames[1].stream \"colour\": no such stream on this device (its streams: " + oakd + ")"},
        {"no inertial sensor", "oakdlite", R"({"frames": [{"stream": "imu"}]})",
         config + "frames[0].stream \"imu\": no such stream on this device (its streams: color, left, right, depth, "
                  "rectifiedRight)"},
        {"no mono cameras", "oak1", R"({"skew": {"left": 1000}})",
         config + "skew.left 1000: no such camera stream on this device (its camera streams: color)"},
        {"the inertial sensor's times are not shifted", "oakd", R"({"skew": {"imu": 1000}})",
         config + "skew.imu 1000: no such camera stream on this device (its camera streams: color, left, right, depth, "
                  "rectifiedRight)"},
    };
    for (const auto& c : configured) {
        SCOPED_TRACE(c.what);
        // Builds a one-device configuration under mxid C3 with the case's preset and faults, so
        // each error can name its exact place in the configuration.
        const auto text = std::string(R"({"devices": [{"mxid": "0000000000000000C3", "preset": ")") + c.preset +
                          R"(", "faults": )" + c.faults + "}]}";
        expectError<std::invalid_argument>(
            [&] { daisim::registry().loadConfig(nlohmann::json::parse(text)); }, c.error);
        // A refused configuration adds no device at all, not even one without its faults.
        EXPECT_FALSE(daisim::registry().find("0000000000000000C3")) << "the configuration is refused whole";
    }

    // Before a graph runs only the capture streams are known; a graph's stream is taken as
    // written, and checked once a graph runs.
    auto handle = add();
    const std::string inline_ = "Simulator configuration (inline JSON): faults.";
    // No graph runs yet, so a stall on a graph stream such as "sink" is taken as written.
    EXPECT_NO_THROW(handle.loadFaults(R"({"stalls": [{"stream": "sink", "durationMs": 10}]})"));
    expectError<std::invalid_argument>(
        [&] { handle.loadFaults(R"({"frames": [{"stream": "nosuch"}]})"); },
        inline_ + "frames[0].stream \"nosuch\": no such stream on this device (its streams: " + oakd + ")");
    // The refused load left in place the stall set by the accepted one.
    EXPECT_EQ(handle.faults().stalls.size(), 1u) << "a refused set changes nothing";

    StreamGraph graph;
    graph.systemLogger = true;
    dai::Device device(graph.build(), info(handle.mxid()));
    // With a graph running, fault streams are known in three lists: capture, output and input.
    const auto streams = handle.faultStreams();
    EXPECT_TRUE(streams.graphRunning);
    EXPECT_EQ(streams.capture, (std::vector<std::string>{"color", "left", "right", "depth", "rectifiedRight", "imu"}));
    EXPECT_EQ(streams.outputs, (std::vector<std::string>{"sync", "sysinfo"}));
    EXPECT_EQ(streams.inputs, (std::vector<std::string>{"colorControl", "depthConfig", "monoControl"}));
    // Stalls accept any stream of the running graph; timestamp and delivery faults need an output
    // stream; a failing control send needs an input stream. The last entry mixes valid streams of
    // every kind and must be taken.
    const struct {
        const char* faults;
        std::string error; // empty: taken
    } running[] = {
        {R"({"stalls": [{"stream": "sink"}]})",
         inline_ + "stalls[0].stream \"sink\": no such stream in the running graph (its streams: sync, sysinfo, "
                   "colorControl, depthConfig, monoControl)"},
        {R"({"timestamps": [{"stream": "colorControl"}]})",
         inline_ + "timestamps[0].stream \"colorControl\": no such output stream in the running graph (its output "
                   "streams: sync, sysinfo)"},
        {R"({"delivery": [{"stream": "imu"}]})",
         inline_ + "delivery[0].stream \"imu\": no such output stream in the running graph (its output streams: "
                   "sync, sysinfo)"},
        {R"({"controlSendThrows": {"stream": "sync"}})",
         inline_ + "controlSendThrows.stream \"sync\": no such input stream in the running graph (its input "
                   "streams: colorControl, depthConfig, monoControl)"},
        {R"({"stalls": [{"stream": "colorControl"}], "delivery": [{"stream": "sysinfo"}],
             "timestamps": [{"stream": "sync"}], "controlSendThrows": {"stream": "monoControl"},
             "frames": [{"stream": "imu"}], "skew": {"rectifiedRight": 5}})",
         ""},
    };
    for (const auto& c : running) {
        SCOPED_TRACE(c.faults);
        // An empty error text marks a set that must load without error.
        if (c.error.empty())
            EXPECT_NO_THROW(handle.loadFaults(c.faults));
        else
            expectError<std::invalid_argument>([&] { handle.loadFaults(c.faults); }, c.error);
    }

    // Faults set from code are refused alike.
    expectError<std::invalid_argument>(
        [&] { handle.updateFaults([](daisim::Faults& f) { f.stalls.push_back({"sink", 0, 10ms}); }); },
        "Simulated device " + handle.mxid() +
            ": faults.stalls[1].stream \"sink\": no such stream in the running graph (its streams: sync, sysinfo, "
            "colorControl, depthConfig, monoControl)");
    // The push made this the second stall, hence "stalls[1]" in the error, since the last accepted
    // load left one; the refusal keeps that single stall.
    EXPECT_EQ(handle.faults().stalls.size(), 1u) << "a refused change changes nothing";
    // oak1 has no left camera, so registering it with a drop fault on "left" is refused, and the
    // message names the device by its mxid.
    auto oak1 = spec("0000000000000000D4", "1.4", "oak1");
    oak1.faults.frames.push_back({"left", daisim::FrameFault::Kind::Drop, 0, std::nullopt});
    expectError<std::invalid_argument>(
        [&] { daisim::registry().add(oak1); },
        "Simulated device 0000000000000000D4: faults.frames[0].stream \"left\": no such stream on this device (its "
        "streams: color)");
    // The refused spec leaves no device behind under that mxid.
    EXPECT_FALSE(daisim::registry().find("0000000000000000D4"));
}

} // namespace
} // namespace kx::test
