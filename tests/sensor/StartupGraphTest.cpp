// The graph a start sends to the camera, read back from the simulated camera: which nodes
// the settings call for, how they are linked, and the numbers each setting becomes.
#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "StartupFixture.h"
#include "sensor/Resolutions.h"

namespace kx::test {
namespace {

using nlohmann::json;

// Each helper call starts a whole camera and reads back the graph the simulator recorded, so each
// case below runs against its own fresh camera.
class StartupGraph : public StartupFixture {
protected:
    // Starts `rig` on a fresh camera of `preset` and returns the graph the camera received.
    static Graph startedGraph(Rig& rig, const std::string& preset = "oakd")
    {
        // Clearing the registry first lets every start reuse the fixture's single camera id.
        daisim::registry().clear();
        // The camera runs in step mode, so its graph is recorded without frames needing to flow.
        auto handle = addCamera(rig, preset);
        rig.start();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_TRUE(rig.oak.started);
        // The graph is copied out before the stop, so it does not depend on what the simulator
        // keeps after a close.
        Graph graph(handle.lastGraph());
        rig.oak.stopCameras();
        return graph;
    }

    // The names of the Sync inputs something is linked to.
    static std::set<std::string> syncInputs(const Graph& graph)
    {
        // Collects input names of links whose target is the first Sync node. Every graph is
        // expected to hold one, and at(0) throws if none exists.
        std::set<std::string> names;
        for (const auto& link : graph.json().at("connections"))
            if (link.at("inputId") == graph.nodes("Sync").at(0).at("id"))
                names.insert(link.at("inputName").get<std::string>());
        return names;
    }
};

// One value of the graph: at `pointer` in every node of `type`.
struct Expected {
    // Node type, then a JSON pointer into that node, then the exact value expected there.
    const char* type;
    const char* pointer;
    json value;
};

// Checks every node of each listed type, not just the first. The empty check makes a missing node
// type fail instead of passing with nothing compared. at(json_pointer) throws when the path is
// absent, so a null expectation requires the key to be present with a null value.
void expectValues(const Graph& graph, const std::vector<Expected>& expected, const std::string& what)
{
    for (const auto& e : expected) {
        const auto nodes = graph.nodes(e.type);
        EXPECT_FALSE(nodes.empty()) << what << ": no " << e.type;
        for (const auto& node : nodes)
            EXPECT_EQ(node.at(json::json_pointer(e.pointer)), e.value) << what << ": " << e.type << e.pointer;
    }
}

// Each case changes one setting on a default rig, starts a camera, and compares a few values of
// the graph it sends. Unlisted values are not checked.
TEST_F(StartupGraph, TurnsEachSettingIntoItsNumbers)
{
    constexpr int median5x5 = 5;
    constexpr int median7x7 = 7;
    struct Case {
        const char* what;
        std::function<void(Rig&)> change;
        std::vector<Expected> expected;
        const char* preset = "oakd";
    };
    // The mono cameras' control under automatic exposure, compared whole.
    const json autoExposure = {{"autoExposureLock", false}, {"autoExposureEnable", true}};
    // The colour camera's full default control; cases change parts of it through colorControlWith.
    const json colorControl = {{"autoExposureLock", false}, {"autoExposureEnable", true}, {"antiBandingMode", 0},
                               {"sharpness", 0},           {"lumaDenoise", 0},          {"chromaDenoise", 4},
                               {"autoFocusMode", 3}};
    // merge_patch replaces the listed keys and deletes any key whose patch value is null. So
    // {"autoFocusMode", nullptr} expects a control with no autofocus entry at all.
    const auto colorControlWith = [&](json changes) {
        json control = colorControl;
        control.merge_patch(changes);
        return control;
    };
    // Frame rate sets both camera rates and the Sync threshold: doubling from 30 to 60 fps takes
    // 19999999 ns down to 9999999 ns. The confidence setting runs opposite to the threshold: 0
    // gives 255, 1 gives 0, 0.5 gives 127, 0.8 gives 50, and the default gives 200. For colour
    // 832x480, ispScale 4/9 turns 1080 lines into 480 and 1920 columns into 853.3. The crop of
    // 11/854 trims (854 - 832) / 2 = 11 pixels on each side. The mesh byte counts match 400/16 + 1
    // = 26 rows and 640/16 + 1 = 41 columns at the 16-pixel mesh step.
    const Case cases[] = {
        {"30 fps",
         [](Rig&) {},
         {{"Sync", "/properties/syncThresholdNs", 19999999},
          {"Sync", "/properties/syncAttempts", -1},
          {"ColorCamera", "/properties/fps", 30},
          {"MonoCamera", "/properties/fps", 30}}},
        {"60 fps",
         [](Rig& r) { r.settings.depthFps = 60; },
         {{"Sync", "/properties/syncThresholdNs", 9999999},
          {"ColorCamera", "/properties/fps", 60},
          {"MonoCamera", "/properties/fps", 60}}},
        {"@depthvis 0",
         [](Rig& r) { r.settings.depthVisibility = 0; },
         {{"StereoDepth", "/initialConfig/leftRightCheck", false},
          {"StereoDepth", "/initialConfig/leftRightCheckThreshold", 0}}},
        {"@depthvis 300",
         [](Rig& r) { r.settings.depthVisibility = 300; },
         {{"StereoDepth", "/initialConfig/leftRightCheck", true},
          {"StereoDepth", "/initialConfig/leftRightCheckThreshold", 60}}},
        {"@depthvis 1000",
         [](Rig& r) { r.settings.depthVisibility = 1000; },
         {{"StereoDepth", "/initialConfig/leftRightCheck", true},
          {"StereoDepth", "/initialConfig/leftRightCheckThreshold", 127}}},
        {"@depthvis 0 aligned to colour",
         [](Rig& r) {
             // Aligning to colour on the camera turns the left-right check on even at visibility
             // 0, with its threshold still 0.
             r.settings.depthVisibility = 0;
             // The expected output size is the rig's colour resolution, 1280x720, with the aspect
             // kept and autofocus set to 0.
             r.settings.align = 2;
         },
         {{"StereoDepth", "/initialConfig/leftRightCheck", true},
          {"StereoDepth", "/initialConfig/leftRightCheckThreshold", 0},
          {"StereoDepth", "/properties/depthAlignCamera", 0},
          {"StereoDepth", "/properties/outputSize", {1280, 720}},
          {"StereoDepth", "/properties/outputKeepAspectRatio", true},
          {"ColorCamera", "/initialControl/autoFocusMode", 0}}},
        {"aligned to colour on the host",
         [](Rig& r) { r.settings.align = 3; },
         {{"StereoDepth", "/properties/depthAlignCamera", -1},
          {"StereoDepth", "/properties/outputSize", nullptr},
          {"StereoDepth", "/initialConfig/depthAlign", 0},
          {"ColorCamera", "/initialControl/autoFocusMode", 0}}},
        {"aligned to colour without autofocus", [](Rig& r) { r.settings.align = 2; },
         {{"ColorCamera", "/initialControl", colorControlWith({{"autoFocusMode", nullptr}})}}, "oakdpropoe"},
        {"@depthconf default", [](Rig&) {}, {{"StereoDepth", "/initialConfig/confidenceThreshold", 200}}},
        {"@depthconf 0.5", [](Rig& r) { r.settings.depthConfidence = 0.5f; },
         {{"StereoDepth", "/initialConfig/confidenceThreshold", 127}}},
        {"@depthconf 0.8", [](Rig& r) { r.settings.depthConfidence = 0.8f; },
         {{"StereoDepth", "/initialConfig/confidenceThreshold", 50}}},
        {"@depthconf 0", [](Rig& r) { r.settings.depthConfidence = 0.0f; },
         {{"StereoDepth", "/initialConfig/confidenceThreshold", 255}}},
        {"@depthconf 1", [](Rig& r) { r.settings.depthConfidence = 1.0f; },
         {{"StereoDepth", "/initialConfig/confidenceThreshold", 0}}},
        {"400 mono lines",
         [](Rig&) {},
         {{"StereoDepth", "/initialConfig/medianFilter", median5x5}, {"MonoCamera", "/properties/resolution", 2}}},
        {"480 mono lines", [](Rig& r) { r.depthResolution = "640x480"; },
         {{"StereoDepth", "/initialConfig/medianFilter", median5x5}, {"MonoCamera", "/properties/resolution", 3}},
         "oakdlite"},
        {"720 mono lines", [](Rig& r) { r.depthResolution = "1280x720"; },
         {{"StereoDepth", "/initialConfig/medianFilter", median7x7}, {"MonoCamera", "/properties/resolution", 0}}},
        {"800 mono lines", [](Rig& r) { r.depthResolution = "1280x800"; },
         {{"StereoDepth", "/initialConfig/medianFilter", median7x7}, {"MonoCamera", "/properties/resolution", 1}}},
        {"colour 832x480", [](Rig& r) { r.colorResolution = "832x480"; },
         {{"ColorCamera", "/properties/resolution", 0},
          {"ColorCamera", "/properties/ispScale", {4, 9}},
          {"ColorCamera", "/properties/videoSize", {832, 480}},
          {"ColorCamera", "/properties/sensorCrop", {11.0f / 854.0f, 0.0f}}}},
        {"colour 1280x720",
         [](Rig&) {},
         {{"ColorCamera", "/properties/ispScale", {1280, 1920}},
          {"ColorCamera", "/properties/videoSize", {1280, 720}},
          {"ColorCamera", "/properties/sensorCrop", {0.0f, 0.0f}}}},
        {"colour 1920x1080", [](Rig& r) { r.colorResolution = "1920x1080"; },
         {{"ColorCamera", "/properties/ispScale", {0, 0}},
          {"ColorCamera", "/properties/videoSize", {-1, -1}},
          {"ColorCamera", "/properties/sensorCrop", nullptr}}},
        {"colour 2560x1440 from the 4K mode", [](Rig& r) { r.colorResolution = "2560x1440"; },
         {{"ColorCamera", "/properties/resolution", 1},
          {"ColorCamera", "/properties/ispScale", {2560, 3840}},
          {"ColorCamera", "/properties/videoSize", {2560, 1440}}}},
        {"automatic exposure", [](Rig&) {},
         {{"ColorCamera", "/initialControl", colorControl}, {"MonoCamera", "/initialControl", autoExposure}}},
        {"a colour exposure without ISO", [](Rig& r) { r.settings.colorExposure = 10000; },
         {{"ColorCamera", "/initialControl",
           colorControlWith({{"autoExposureEnable", nullptr},
                             {"manualExposure", {{"exposureTimeUs", 10000}, {"sensitivityIso", 800}}}})},
          {"MonoCamera", "/initialControl", autoExposure}}},
        {"a colour exposure with ISO",
         [](Rig& r) {
             // A given exposure and ISO both pass straight into the manual exposure. Without an
             // ISO, the earlier case expects 800.
             r.settings.colorExposure = 20000;
             r.settings.colorIso = 400;
         },
         {{"ColorCamera", "/initialControl/manualExposure", {{"exposureTimeUs", 20000}, {"sensitivityIso", 400}}}}},
        {"50 Hz mains", [](Rig& r) { r.settings.powerFrequency = 1; },
         {{"ColorCamera", "/initialControl/antiBandingMode", 1}}},
        {"60 Hz mains", [](Rig& r) { r.settings.powerFrequency = 2; },
         {{"ColorCamera", "/initialControl/antiBandingMode", 2}}},
        {"no anti-banding for other values", [](Rig& r) { r.settings.powerFrequency = 3; },
         {{"ColorCamera", "/initialControl/antiBandingMode", 0}}},
        {"the stereo engine's fixed settings",
         [](Rig&) {},
         {{"StereoDepth", "/initialConfig/subpixel", true},
          {"StereoDepth", "/initialConfig/extendedDisparity", false},
          {"StereoDepth", "/initialConfig/depthAlign", 0},
          {"StereoDepth", "/initialConfig/thresholdFilter/maxRange", 10000},
          {"StereoDepth", "/properties/depthAlignCamera", -1},
          {"StereoDepth", "/properties/rectifyEdgeFillColor", 0},
          {"StereoDepth", "/properties/meshStep", {16, 16}},
          // 26 rows of 41 (y, x) samples for 640x400
          {"StereoDepth", "/properties/meshLeftBytes", 26 * 41 * 2 * 4},
          {"StereoDepth", "/properties/meshRightBytes", 26 * 41 * 2 * 4},
          {"MonoCamera", "/properties/boardSocket", -1},
          {"ColorCamera", "/properties/camera", "color"},
          {"SystemLogger", "/properties/rateHz", 0.2f}}},
    };
    // A new rig for every case, so no setting leaks from one case into the next.
    for (const auto& c : cases) {
        Rig rig;
        c.change(rig);
        expectValues(startedGraph(rig, c.preset), c.expected, c.what);
    }
}

// Each case checks node counts, the names of the Sync inputs, and every XLink stream by type and
// name. Only the node types named in counts are compared.
TEST_F(StartupGraph, BuildsTheNodesTheSettingsCallFor)
{
    struct Case {
        const char* what;
        std::function<void(Rig&)> change;
        std::map<std::string, std::size_t> counts;
        std::set<std::string> syncInputs;
        std::set<std::string> streams;
        const char* preset = "oakd";
    };
    // The two streams every graph has, even with every output switched off.
    const std::set<std::string> base = {"XLinkOut sync", "XLinkOut sysinfo"};
    // The base streams plus those given, as one set to compare.
    const auto with = [&](std::set<std::string> more) {
        more.insert(base.begin(), base.end());
        return more;
    };
    // The streams of the default depth-and-colour start.
    const std::set<std::string> both = with({"XLinkIn colorControl", "XLinkIn depthConfig", "XLinkIn monoControl",
                                             "XLinkOut colorStamps", "XLinkOut depthStamps"});
    const Case cases[] = {
        {"depth and colour", [](Rig&) {},
         {{"ColorCamera", 1}, {"MonoCamera", 2}, {"StereoDepth", 1}, {"IMU", 0}},
         {"\x01", "\x02"}, both},
        {"colour only", [](Rig& r) { r.settings.depthmap = 0; },
         {{"ColorCamera", 1}, {"MonoCamera", 0}, {"StereoDepth", 0}},
         {"\x02"}, with({"XLinkIn colorControl", "XLinkOut colorStamps"})},
        {"depth only", [](Rig& r) { r.settings.colormap = 0; },
         {{"ColorCamera", 0}, {"MonoCamera", 2}, {"StereoDepth", 1}},
         {"\x01"}, with({"XLinkIn depthConfig", "XLinkIn monoControl", "XLinkOut depthStamps"})},
        {"nothing", [](Rig& r) { r.settings.colormap = r.settings.depthmap = 0; },
         {{"ColorCamera", 0}, {"MonoCamera", 0}, {"StereoDepth", 0}, {"SystemLogger", 1}, {"Sync", 1}}, {}, base},
        {"depth for another output",
         [](Rig& r) {
             // With no depth or colour map, the stereo part is built only because needsProjection
             // is set.
             r.settings.colormap = r.settings.depthmap = 0;
             r.settings.needsProjection = true;
         },
         {{"StereoDepth", 1}, {"MonoCamera", 2}}, {"\x01"},
         with({"XLinkIn depthConfig", "XLinkIn monoControl", "XLinkOut depthStamps"})},
        {"skeletons need gravity", [](Rig& r) { r.settings.skeleton = 1; },
         {{"IMU", 1}}, {"\x01", "\x02"}, with({"XLinkIn colorControl", "XLinkIn depthConfig", "XLinkIn monoControl", "XLinkOut imu",
               "XLinkOut colorStamps", "XLinkOut depthStamps"})},
        {"gravity rotation", [](Rig& r) { r.settings.rotateMethod = 2; }, {{"IMU", 1}}, {"\x01", "\x02"},
         with({"XLinkIn colorControl", "XLinkIn depthConfig", "XLinkIn monoControl", "XLinkOut imu",
               "XLinkOut colorStamps", "XLinkOut depthStamps"})},
        {"the floor output", [](Rig& r) { r.settings.floorOut = 1; }, {{"IMU", 1}}, {"\x01", "\x02"},
         with({"XLinkIn colorControl", "XLinkIn depthConfig", "XLinkIn monoControl", "XLinkOut imu",
               "XLinkOut colorStamps", "XLinkOut depthStamps"})},
        {"gravity on a camera without IMU is not asked for",
         [](Rig& r) {
             // The oakdlite preset, at its 640x480 depth size, builds no IMU node even when
             // skeletons ask for gravity.
             r.settings.skeleton = 1;
             r.depthResolution = "640x480";
         },
         {{"IMU", 0}}, {"\x01", "\x02"}, both, "oakdlite"},
        {"infrared alone", [](Rig& r) {
             // The infrared map alone still builds the stereo node and both mono cameras, and adds
             // an irStamps stream. It runs on the oakdpro preset.
             r.settings.colormap = r.settings.depthmap = 0;
             r.settings.irmap = 1;
         },
         {{"StereoDepth", 1}, {"MonoCamera", 2}}, {"\x01", "\x04"},
         with({"XLinkIn depthConfig", "XLinkIn monoControl", "XLinkOut depthStamps", "XLinkOut irStamps"}), "oakdpro"},
        {"everything", [](Rig& r) { r.settings.irmap = 1; },
         {{"ColorCamera", 1}, {"StereoDepth", 1}}, {"\x01", "\x02", "\x04"},
         with({"XLinkIn colorControl", "XLinkIn depthConfig", "XLinkIn monoControl", "XLinkOut colorStamps",
               "XLinkOut depthStamps", "XLinkOut irStamps"}),
         "oakdpro"},
    };
    // Counts come from graph.nodes. Stream names are taken from each XLink node's properties.
    for (const auto& c : cases) {
        Rig rig;
        c.change(rig);
        const Graph graph = startedGraph(rig, c.preset);
        for (const auto& [type, count] : c.counts)
            EXPECT_EQ(graph.nodes(type).size(), count) << c.what << ": " << type;
        EXPECT_EQ(syncInputs(graph), c.syncInputs) << c.what;
        // Type and name are joined, so an XLinkIn and an XLinkOut of the same name would stay
        // distinct.
        std::set<std::string> streams;
        for (const char* type : {"XLinkIn", "XLinkOut"})
            for (const auto& node : graph.nodes(type))
                streams.insert(std::string(type) + " " + node.at("properties").at("streamName").get<std::string>());
        EXPECT_EQ(streams, c.streams) << c.what;
    }
}

// Gravity rotation and the infrared map on an oakdpro camera give a graph with every kind of node
// and stream, so every link can be checked in one start.
TEST_F(StartupGraph, LinksStreamsAndCameras)
{
    Rig rig;
    rig.settings.rotateMethod = 2;
    rig.settings.irmap = 1;
    const Graph graph = startedGraph(rig, "oakdpro");
    // The graph's own XLink chunk size must be 0.
    EXPECT_EQ(graph.json().at("xlinkChunkSize"), 0);

    // Every stream to the host, and the stereo engine's inputs, hold only the newest message.
    const json latest = {{"blocking", false}, {"queueSize", 1}};
    for (const auto& out : graph.nodes("XLinkOut"))
        EXPECT_EQ(out.at("inputs").at("in"), latest) << out.at("properties").at("streamName");
    const auto stereo = graph.nodes("StereoDepth").at(0);
    EXPECT_EQ(stereo.at("inputs").at("left"), latest);
    EXPECT_EQ(stereo.at("inputs").at("right"), latest);

    using Links = std::vector<std::pair<json, std::string>>;
    // A multiset keeps duplicates, so a control stream linked to both mono cameras counts twice.
    const auto typesOf = [](const Links& links) {
        std::multiset<std::string> types;
        for (const auto& [node, input] : links)
            types.insert(node.at("type").get<std::string>() + "." + input);
        return types;
    };
    // One mono control stream reaches both mono cameras.
    EXPECT_EQ(typesOf(graph.linksFrom(graph.stream("XLinkIn", "monoControl"), "out")),
              (std::multiset<std::string>{"MonoCamera.inputControl", "MonoCamera.inputControl"}));
    EXPECT_EQ(typesOf(graph.linksFrom(graph.stream("XLinkIn", "depthConfig"), "out")),
              std::multiset<std::string>{"StereoDepth.inputConfig"});
    EXPECT_EQ(typesOf(graph.linksFrom(graph.stream("XLinkIn", "colorControl"), "out")),
              std::multiset<std::string>{"ColorCamera.inputControl"});
    // Each stream into the Sync, and its time stamps alone to the host.
    const auto intoSync = [&](const json& node, const char* output, const char* input, const char* stamps) {
        SCOPED_TRACE(stamps);
        EXPECT_EQ(typesOf(graph.linksFrom(node, output)), (std::multiset<std::string>{input, "XLinkOut.in"}));
        const json out = graph.stream("XLinkOut", stamps);
        EXPECT_EQ(out.at("properties").at("metadataOnly"), true);
        bool linked = false;
        for (const auto& [target, name] : graph.linksFrom(node, output))
            linked = linked || target == out;
        EXPECT_TRUE(linked);
    };
    intoSync(graph.nodes("ColorCamera").at(0), "video", "Sync.\x02", "colorStamps");
    intoSync(stereo, "depth", "Sync.\x01", "depthStamps");
    intoSync(stereo, "rectifiedRight", "Sync.\x04", "irStamps");
    // These streams carry whole messages, not just metadata.
    for (const char* whole : {"sync", "sysinfo", "imu"})
        EXPECT_EQ(graph.stream("XLinkOut", whole).at("properties").at("metadataOnly"), false) << whole;
    // The Sync node's output feeds one XLinkOut and nothing else.
    EXPECT_EQ(typesOf(graph.linksFrom(graph.nodes("Sync").at(0), "out")), std::multiset<std::string>{"XLinkOut.in"});
    // Each mono camera feeds the stereo input named after its own camera property.
    for (const auto& mono : graph.nodes("MonoCamera")) {
        const auto name = mono.at("properties").at("camera").get<std::string>();
        EXPECT_EQ(typesOf(graph.linksFrom(mono, "out")), std::multiset<std::string>{"StereoDepth." + name});
    }
    const auto imu = graph.nodes("IMU").at(0);
    // The IMU's properties are compared whole: one sensor at rate 60, batch threshold 2, at most
    // 10 batch reports.
    EXPECT_EQ(imu.at("properties"),
              (json{{"sensors", {{{"sensor", 20}, {"rate", 60}}}}, {"batchReportThreshold", 2}, {"maxBatchReports", 10}}));
    // at(0) throws if the IMU output has no link, which fails the test.
    EXPECT_EQ(graph.linksFrom(imu, "out").at(0).first, graph.stream("XLinkOut", "imu"));
    EXPECT_EQ(graph.linksFrom(graph.nodes("SystemLogger").at(0), "out").at(0).first,
              graph.stream("XLinkOut", "sysinfo"));
}

// The threshold filter keeps depths from the one a 95-pixel disparity gives, with the right
// camera's focal length at the mono size and the board's designed baseline.
TEST_F(StartupGraph, StartsTheDepthRangeWhereTheCalibrationSaysA95PixelDisparityLies)
{
    // Two mono sizes, so the focal length, and with it the range, differs between runs.
    for (const char* size : {"640x400", "1280x800"}) {
        Rig rig;
        rig.depthResolution = size;
        // A fresh camera for each size, since the rig's camera id is reused.
        daisim::registry().clear();
        auto handle = addCamera(rig);
        rig.start();
        // The calibration is read back from the running device, so the expected value comes from
        // the same numbers the start used.
        const auto calibration = rig.oak.device->readCalibration();
        const auto mono = kx::parseDepthResolution(size);
        // The intrinsics are taken at the mono size, and [0][0] is the horizontal focal length in
        // pixels.
        const float focal = calibration.getCameraIntrinsics(dai::CameraBoardSocket::CAM_C, mono.width, mono.height)[0][0];
        const float baseline = calibration.getBaselineDistance();
        // A zero product would expect a range of 0, so the check would not test the calibration.
        ASSERT_GT(focal * baseline, 0.0f);
        const auto range = handle.lastGraph().at("nodes");
        for (const auto& node : range)
            if (node.at("type") == "StereoDepth") {
                // Depth is focal × baseline / disparity. The factor 10 turns DepthAI's centimetre
                // baseline into millimetres, and lroundf rounds to the nearest unit. For instance,
                // focal 400 and baseline 7.5 give 400 × 7.5 × 10 / 95 ≈ 315.8, so 316.
                EXPECT_EQ(node.at("/initialConfig/thresholdFilter/minRange"_json_pointer),
                          std::lroundf(focal * baseline * 10.0f / 95.0f))
                    << size;
                // The object's own stereo configuration must hold the same minimum as the graph it
                // sent.
                EXPECT_EQ(rig.oak.stereoConfig->get().postProcessing.thresholdFilter.minRange,
                          std::lroundf(focal * baseline * 10.0f / 95.0f));
            }
    }
}

} // namespace
} // namespace kx::test
