// What the device checks when a graph starts, and the record of the started graph.
#include <cstring>

#include "SimFixture.h"

namespace {

using kx::test::Collector;
using kx::test::SimRegistry;
using ColorRes = dai::ColorCameraProperties::SensorResolution;
using MonoRes = dai::MonoCameraProperties::SensorResolution;

// startErrors rebuilds the registry on every call, so a single test can try several presets in
// turn.
class Graphs : public SimRegistry {
protected:
    // Starts the graph and returns the device errors logged before a later marker message.
    std::vector<std::string> startErrors(const std::string& preset, const std::function<void(dai::Pipeline&)>& build)
    {
        // Clearing first leaves only A1 with the chosen preset, whatever the previous case added.
        daisim::registry().clear();
        auto handle = daisim::registry().add(spec("0000000000000000A1", "1.3", preset));
        dai::Pipeline pipeline;
        build(pipeline);
        // The device is opened without a graph, so the log callback is in place before
        // startPipeline triggers the node checks.
        dai::Device device(dai::OpenVINO::VERSION_UNIVERSAL, info(handle.mxid()));
        Collector seen;
        device.addLogCallback([&](dai::LogMessage m) { seen.add(m.payload); });
        device.startPipeline(pipeline);
        // The marker is logged with a 100 ms delay. Waiting until it is the last message bounds
        // the wait, and every node error is expected to arrive before it.
        handle.injectLog(dai::LogLevel::WARN, "marker", std::chrono::milliseconds(100));
        EXPECT_TRUE(seen.waitUntil([](const auto& texts) { return !texts.empty() && texts.back() == "marker"; }));
        auto texts = seen.texts();
        // Drops the marker, so only the device's own messages are returned.
        texts.pop_back();
        return texts;
    }
};

// By default this is a 1080p camera named color at 30 fps, and each case changes one setting.
std::shared_ptr<dai::node::ColorCamera> color(dai::Pipeline& p, ColorRes resolution = ColorRes::THE_1080_P, float fps = 30)
{
    auto node = p.create<dai::node::ColorCamera>();
    node->setCamera("color");
    node->setResolution(resolution);
    node->setFps(fps);
    return node;
}

// Works like color, but the name selects which mono camera, left or right, the sensor-mode checks
// apply to.
std::shared_ptr<dai::node::MonoCamera> mono(dai::Pipeline& p, const char* name, MonoRes resolution, float fps = 30)
{
    auto node = p.create<dai::node::MonoCamera>();
    node->setCamera(name);
    node->setResolution(resolution);
    node->setFps(fps);
    return node;
}

TEST_F(Graphs, DeviceLogsEachNodeProblemShortlyAfterTheStart)
{
    // Each row holds a preset, a graph builder and the exact errors expected, in order; an empty
    // list means the start must log nothing.
    struct Case {
        const char* what;
        const char* preset;
        std::function<void(dai::Pipeline&)> build;
        std::vector<std::string> errors;
    } cases[] = {
        {"valid", "oakd",
         [](dai::Pipeline& p) {
             auto c = color(p);
             // 1280/1920 is 2/3 unreduced, so 1920x1080 scales to 1280x720, which the 1280x720
             // video fits exactly.
             c->setIspScale(1280, 1920);
             c->setVideoSize(1280, 720);
             mono(p, "left", MonoRes::THE_400_P, 60);
             // This preset has an IMU, so enabling the accelerometer logs nothing here; on
             // oakdlite the same call logs a missing-IMU error.
             p.create<dai::node::IMU>()->enableIMUSensor(dai::IMUSensor::ACCELEROMETER_RAW, 60);
         },
         {}},
        {"unknown camera", "oakd", [](dai::Pipeline& p) { color(p)->setCamera("rgb"); },
         {"[ColorCamera] camera 'rgb' not found"}},
        {"fps above the mode", "oakd", [](dai::Pipeline& p) { color(p, ColorRes::THE_4_K, 60); },
         {"[ColorCamera] fps 60 outside 1..30 for 3840x2160"}},
        {"mode not listed", "oakd", [](dai::Pipeline& p) { mono(p, "left", MonoRes::THE_480_P); },
         {"[MonoCamera] sensor mode 640x480 not supported by 'left'"}},
        {"mono mode of the lite", "oakdlite", [](dai::Pipeline& p) { mono(p, "right", MonoRes::THE_480_P, 60); }, {}},
        {"video larger than the ISP output", "oakd",
         [](dai::Pipeline& p) {
             auto c = color(p);
             // 2/3 of 1920x1080 is 1280x720, which is smaller than the 1920x1080 video, so the
             // start logs the ISP error.
             c->setIspScale(2, 3);
             c->setVideoSize(1920, 1080);
         },
         {"[ColorCamera] invalid ISP configuration: video 1920x1080 larger than ISP output 1280x720"}},
        {"scale beyond the ISP", "oakd", [](dai::Pipeline& p) { color(p)->setIspScale(17, 32); },
         {"[ColorCamera] invalid ISP configuration: scale 17/32 not supported"}},
        {"480 lines at 4/9", "oakd",
         [](dai::Pipeline& p) {
             auto c = color(p);
             // 4/9 of 1080 lines is exactly 480, and a width of 832 is within 4/9 of 1920 (about
             // 853), so this setting is accepted.
             c->setIspScale(4, 9);
             c->setVideoSize(832, 480);
         },
         {}},
        {"odd NV12 size", "oakd", [](dai::Pipeline& p) { color(p)->setVideoSize(1279, 720); },
         {"[ColorCamera] invalid ISP configuration: odd NV12 size 1279x720"}},
        {"IMU without an IMU", "oakdlite",
         [](dai::Pipeline& p) { p.create<dai::node::IMU>()->enableIMUSensor(dai::IMUSensor::ACCELEROMETER_RAW, 60); },
         {"[IMU] no IMU on this device"}},
        {"other script", "oakd", [](dai::Pipeline& p) { p.create<dai::node::Script>()->setScript("print(1)"); },
         {"[Script] script not supported by simulator"}},
    };
    // startErrors clears the registry for each case, so errors from one case cannot leak into the
    // next.
    for (const auto& c : cases)
        EXPECT_EQ(startErrors(c.preset, c.build), c.errors) << c.what;
}

// The stereo mesh of a W x H mono pair at a step: per row of samples a (y, x) float pair
// per sample, plus two floats when W is odd.
std::vector<std::uint8_t> mesh(int width, int height, int step, int delta = 0)
{
    // These are integer divisions: for 640x400 at step 16, rows = 400/16 + 1 = 26 and samples =
    // 640/16 + 1 = 41.
    const std::size_t rows = height / step + 1;
    const std::size_t samples = width / step + 1;
    // 4 bytes per float, times 26 rows, times 82 floats per row gives 8528 bytes. A negative delta
    // shrinks the size, so -4 gives 8524.
    return std::vector<std::uint8_t>(4 * rows * (2 * samples + (width % 2 ? 2 : 0)) + delta);
}

dai::Pipeline stereoGraph(MonoRes resolution, const std::vector<std::uint8_t>& left, const std::vector<std::uint8_t>& right)
{
    dai::Pipeline p;
    auto stereo = p.create<dai::node::StereoDepth>();
    mono(p, "left", resolution)->out.link(stereo->left);
    mono(p, "right", resolution)->out.link(stereo->right);
    // Step 16 here must match the step that mesh() was given to size the meshes.
    stereo->setMeshStep(16, 16);
    stereo->loadMeshData(left, right);
    return p;
}

TEST_F(Graphs, RefusesAMeshOfTheWrongSizeAtOnce)
{
    auto handle = daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd"));
    // For 1280x720 at step 16 there are 46 rows of 81 samples, so 4 × 46 × 162 = 29808 bytes.
    EXPECT_EQ(mesh(640, 400, 16).size(), 8528u);
    EXPECT_EQ(mesh(1280, 720, 16).size(), 4u * 46 * 162);
    {
        // With a correctly sized mesh on both sides, the graph runs.
        dai::Device device(stereoGraph(MonoRes::THE_400_P, mesh(640, 400, 16), mesh(640, 400, 16)), info(handle.mxid()));
        EXPECT_TRUE(device.isPipelineRunning());
    }
    struct Case {
        MonoRes resolution;
        std::vector<std::uint8_t> left, right;
        // limit fills meshLimitBytes: empty means no limit, while 8000 refuses even the correct
        // 8528-byte mesh.
        std::optional<std::size_t> limit;
        std::string text;
    } cases[] = {
        {MonoRes::THE_400_P, mesh(640, 400, 16, -4), mesh(640, 400, 16), {},
         "Mesh size mismatch: expected 8528 bytes for 640x400 step 16, got 8524"},
        {MonoRes::THE_800_P, mesh(1280, 800, 16), mesh(1280, 720, 16), {},
         "Mesh size mismatch: expected 33048 bytes for 1280x800 step 16, got 29808"},
        {MonoRes::THE_400_P, mesh(640, 400, 16), mesh(640, 400, 16), 8000,
         "Mesh size mismatch: expected 8528 bytes for 640x400 step 16, got 8528"},
    };
    for (const auto& c : cases) {
        // Every case sets meshLimitBytes anew, so the 8000-byte limit applies only to the last
        // case.
        handle.updateFaults([&](daisim::Faults& f) { f.meshLimitBytes = c.limit; });
        dai::Device device(dai::OpenVINO::VERSION_UNIVERSAL, info(handle.mxid()));
        try {
            // The mismatch must throw from startPipeline itself instead of arriving later as a
            // log, and afterwards no graph is running.
            device.startPipeline(stereoGraph(c.resolution, c.left, c.right));
            ADD_FAILURE() << "started: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.text);
        }
        EXPECT_FALSE(device.isPipelineRunning());
    }
}

TEST_F(Graphs, StartFaultsThrowOrLogOnTime)
{
    auto handle = daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd"));
    // startThrows makes the constructor that takes a pipeline throw this text.
    handle.updateFaults([](daisim::Faults& f) { f.startThrows = "X_LINK_DEVICE_NOT_FOUND"; });
    try {
        dai::Device device(dai::Pipeline(), info(handle.mxid()));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "X_LINK_DEVICE_NOT_FOUND");
    }
    EXPECT_FALSE(handle.isOpen()) << "a failed start in the constructor closes the device";

    handle.updateFaults([](daisim::Faults& f) {
        // Resetting startThrows lets the next start succeed, and the two startup logs are due 10
        // ms and 20 ms after it.
        f.startThrows.reset();
        f.startupLogs = {{dai::LogLevel::WARN, "slow link", std::chrono::milliseconds(10)},
                         {dai::LogLevel::ERR, "overheating", std::chrono::milliseconds(20)}};
    });
    dai::Device device(dai::OpenVINO::VERSION_UNIVERSAL, info(handle.mxid()));
    Collector seen;
    device.addLogCallback([&](dai::LogMessage m) { seen.add(m.payload); });
    const auto started = std::chrono::steady_clock::now();
    device.startPipeline(dai::Pipeline());
    // Waits for both logs; the elapsed time must then be at least 20 ms, the delay of the later
    // log.
    ASSERT_TRUE(seen.waitFor(2));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(20));
    EXPECT_EQ(seen.texts(), (std::vector<std::string>{"slow link", "overheating"}));
    // A second start on a running device throws runtime_error.
    EXPECT_THROW(device.startPipeline(dai::Pipeline()), std::runtime_error) << "already running";
}

// Builds a graph that touches many settings and checks that each one appears in the JSON snapshot
// returned by lastGraph.
TEST_F(Graphs, SnapshotRecordsEverySettingOfTheStartedGraph)
{
    auto handle = daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd"));
    dai::Pipeline p;
    auto sync = p.create<dai::node::Sync>();
    // The record must keep this threshold exact, to the nanosecond.
    sync->setSyncThreshold(std::chrono::nanoseconds(19999999));
    sync->setSyncAttempts(-1);
    auto syncOut = p.create<dai::node::XLinkOut>();
    syncOut->setStreamName("sync");
    syncOut->input.setQueueSize(1);
    syncOut->input.setBlocking(false);
    sync->out.link(syncOut->input);
    auto c = color(p);
    c->initialControl.setAutoExposureLock(false);
    c->initialControl.setManualExposure(10000, 800);
    c->initialControl.setAntiBandingMode(dai::CameraControl::AntiBandingMode::MAINS_50_HZ);
    c->initialControl.setSharpness(0);
    c->initialControl.setChromaDenoise(4);
    c->setIspScale(2, 3);
    c->setVideoSize(1280, 720);
    // The two sync inputs use distinct keys, so the snapshot must list two inputs.
    c->video.link(sync->inputs["\x02"]);
    auto left = mono(p, "left", MonoRes::THE_400_P);
    left->initialControl.setAutoExposureEnable();
    auto right = mono(p, "right", MonoRes::THE_400_P);
    auto stereo = p.create<dai::node::StereoDepth>();
    stereo->left.setQueueSize(1);
    stereo->left.setBlocking(false);
    left->out.link(stereo->left);
    right->out.link(stereo->right);
    stereo->setSubpixel(true);
    stereo->setDepthAlign(dai::CameraBoardSocket::CAM_A);
    stereo->setOutputSize(1280, 720);
    stereo->setMeshStep(16, 16);
    auto leftMesh = mesh(640, 400, 16);
    const float firstY = 0.5f;
    // The first four bytes of the left mesh hold the float 0.5, which shows the record reads the
    // mesh bytes as floats.
    std::memcpy(leftMesh.data(), &firstY, sizeof firstY);
    stereo->loadMeshData(leftMesh, mesh(640, 400, 16));
    stereo->initialConfig.setConfidenceThreshold(127);
    stereo->initialConfig.setMedianFilter(dai::MedianFilter::KERNEL_5x5);
    // The threshold ranges are set on the raw config read with get, which is then written back
    // with set.
    auto raw = stereo->initialConfig.get();
    raw.postProcessing.thresholdFilter.minRange = 632;
    raw.postProcessing.thresholdFilter.maxRange = 10000;
    stereo->initialConfig.set(raw);
    stereo->depth.link(sync->inputs["\x01"]);
    auto control = p.create<dai::node::XLinkIn>();
    control->setStreamName("colorControl");
    control->out.link(c->inputControl);
    auto imu = p.create<dai::node::IMU>();
    imu->enableIMUSensor(dai::IMUSensor::ACCELEROMETER_RAW, 60);
    imu->setBatchReportThreshold(2);
    imu->setMaxBatchReports(10);
    p.create<dai::node::SystemLogger>()->setRate(0.2f);
    // A chunk size of 0 must be recorded as 0.
    p.setXLinkChunkSize(0);

    dai::Device device(p, info(handle.mxid()));
    const auto graph = handle.lastGraph();
    const auto& nodes = graph["nodes"];
    // Returns the first node of the given type, or null JSON if there is none. With two
    // MonoCameras, the check below expects that first one to be left.
    auto node = [&](const char* type) {
        for (const auto& n : nodes)
            if (n["type"] == type)
                return n;
        return nlohmann::json();
    };
    EXPECT_EQ(node("Sync")["properties"]["syncThresholdNs"], 19999999);
    EXPECT_EQ(node("Sync")["properties"]["syncAttempts"], -1);
    EXPECT_EQ(node("Sync")["inputs"].size(), 2u);
    EXPECT_EQ(node("XLinkOut")["inputs"]["in"], (nlohmann::json{{"queueSize", 1}, {"blocking", false}}));
    EXPECT_EQ(node("ColorCamera")["properties"]["ispScale"], (nlohmann::json{2, 3}));
    EXPECT_EQ(node("ColorCamera")["properties"]["videoSize"], (nlohmann::json{1280, 720}));
    EXPECT_EQ(node("ColorCamera")["initialControl"],
              (nlohmann::json{{"autoExposureLock", false},
                              {"manualExposure", {{"exposureTimeUs", 10000}, {"sensitivityIso", 800}}},
                              {"antiBandingMode", 1},
                              {"sharpness", 0},
                              {"chromaDenoise", 4}}));
    EXPECT_EQ(node("MonoCamera")["initialControl"], (nlohmann::json{{"autoExposureEnable", true}}));
    const auto s = node("StereoDepth");
    EXPECT_EQ(s["properties"]["depthAlignCamera"], 0);
    EXPECT_EQ(s["properties"]["outputSize"], (nlohmann::json{1280, 720}));
    EXPECT_EQ(s["properties"]["meshLeftBytes"], 8528);
    // 8528 bytes make 2132 four-byte floats, the first of which is the 0.5 written above.
    EXPECT_EQ(s["properties"]["meshLeft"].size(), 2132u);
    EXPECT_EQ(s["properties"]["meshLeft"][0], 0.5f);
    EXPECT_EQ(s["inputs"]["left"], (nlohmann::json{{"queueSize", 1}, {"blocking", false}}));
    EXPECT_EQ(s["initialConfig"]["subpixel"], true);
    EXPECT_EQ(s["initialConfig"]["confidenceThreshold"], 127);
    EXPECT_EQ(s["initialConfig"]["medianFilter"], 5);
    EXPECT_EQ(s["initialConfig"]["thresholdFilter"], (nlohmann::json{{"minRange", 632}, {"maxRange", 10000}}));
    EXPECT_EQ(node("IMU")["properties"]["sensors"], (nlohmann::json{{{"sensor", 20}, {"rate", 60}}}));
    EXPECT_EQ(node("IMU")["properties"]["maxBatchReports"], 10);
    EXPECT_EQ(node("SystemLogger")["properties"]["rateHz"], 0.2f);
    EXPECT_EQ(node("XLinkIn")["properties"]["streamName"], "colorControl");
    EXPECT_EQ(graph["xlinkChunkSize"], 0);
    // Six links were made: sync out, color video, left, right, stereo depth and the control input.
    // The IMU and the SystemLogger are not linked.
    EXPECT_EQ(graph["connections"].size(), 6u);
    EXPECT_EQ(graph["connections"][0]["outputName"], "out");
}

} // namespace
