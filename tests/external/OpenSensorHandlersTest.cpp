// The attribute handlers of a box whose sensor is open: start-time settings refused, live
// camera and stereo controls sent to the simulated camera at once.
#include "HandlerHost.h"

#include <thread>

#include <opencv2/core.hpp>

namespace {

using nlohmann::json;

class OpenSensorHandlers : public kx::test::OpenSensor {};

const std::string readOnly = ": Read-only while sensor is open\n";

// Each row: another value, refused with -1 and the verbose line; and for the settings that
// take their current value first, that value, taken with 0 and no line.
TEST_F(OpenSensorHandlers, StartTimeSettingsAreRefusedWhileOpen)
{
    struct Case {
        const char* attribute;
        const char* other;
        const char* current; // null: refused before the value is compared
        const char* named = nullptr; // the attribute the line names, when not this one
    };
    const std::vector<Case> cases{
        {"colormap", "rgb", nullptr},
        {"colormapres", "1920x1080", nullptr},
        {"depthmap", "0", "1"},
        {"depthmapres", "640x480", nullptr},
        {"irmap", "1", "0"},
        {"playermap", "1", "0"},
        {"pointcloud", "1", "0"},
        {"skeleton", "1", "0"},
        {"align", "depth", nullptr},
        {"depthdelay", "100", "0"},
        {"depthfps", "15", "30"},
        {"floorout", "1", nullptr},
        {"idsensor", "14442C10D13EABCE00", kx::test::cameraId.c_str()},
        {"indicator", "0", "1"},
        {"mount", "90", nullptr},
        {"opencl", "0", nullptr},
        {"pipeline", "sequent", nullptr},
        {"rotatemethod", "gravity", nullptr},
        {"skelcompute", "cpu", nullptr},
        {"skelmodel", "other.onnx", nullptr},
        {"syncdelay", "100", "0"},
        {"syncmode", "wired-sub", "off"},
        {"transcoder", "intelmedia", "auto"},
        {"decodercolor", "intelmedia", "auto", "transcoder"},
        {"mlcompute", "cpu", nullptr},
        {"mlinput", "color rgb", nullptr},
        {"mlmodel", "model.onnx", nullptr},
    };
    auto box = openBox("gldepth @depthmap 1 @colormap argb @verbose 1");
    ASSERT_TRUE(box);
    for (const auto& c : cases) {
        host().recorder().clear();
        const std::string before = get(box, c.attribute);
        EXPECT_EQ(box.setText(c.attribute, c.other), -1) << c.attribute;
        EXPECT_EQ(get(box, c.attribute), before) << c.attribute;
        EXPECT_EQ(warnings(), std::vector<std::string>{(c.named ? c.named : c.attribute) + readOnly}) << c.attribute;
        EXPECT_TRUE(errors().empty()) << c.attribute;
        if (c.current == nullptr)
            continue;
        host().recorder().clear();
        EXPECT_EQ(box.setText(c.attribute, c.current), 0) << c.attribute << " " << c.current;
        EXPECT_TRUE(warnings().empty()) << c.attribute << " " << c.current;
    }
    // Without @verbose the refusal is silent.
    ASSERT_EQ(box.setText("verbose", "0"), 0);
    host().recorder().clear();
    EXPECT_EQ(box.setText("depthfps", "15"), -1);
    EXPECT_TRUE(warnings().empty());
}

// Settings the pipeline reads as it runs are taken while open, and never refused.
TEST_F(OpenSensorHandlers, RunningSettingsAreTakenWhileOpen)
{
    const std::vector<std::pair<const char*, const char*>> cases{
        {"type", "float32"}, {"colortype", "float32"}, {"irtype", "char"}, {"onlyplayers", "0"},
        {"orientformat", "2"}, {"posconfidence", "0.750000"}, {"irgamma", "2.000000"}, {"flipx", "1"},
        {"distmeter", "0"}, {"undistortscale", "0.500000"}, {"undistort", "1"}, {"smoothing", "0.200000"},
        {"skeletonformat", "max"}, {"verbose", "1"},
    };
    auto box = openBox("@depthmap 1 @colormap argb");
    ASSERT_TRUE(box);
    for (const auto& [attribute, value] : cases) {
        host().recorder().clear();
        EXPECT_EQ(box.setText(attribute, value), 0) << attribute;
        EXPECT_EQ(get(box, attribute), value) << attribute;
        EXPECT_TRUE(errors().empty()) << attribute;
        EXPECT_TRUE(warnings().empty()) << attribute;
    }
}

TEST_F(OpenSensorHandlers, OnlyPlayersWithoutThePlayerMapIsIgnoredWithAWarning)
{
    auto box = openBox("@depthmap 1 @colormap argb");
    ASSERT_TRUE(box);
    EXPECT_EQ(box.setText("onlyplayers", "depth"), 0);
    EXPECT_EQ(get(box, "onlyplayers"), "1");
    EXPECT_EQ(warnings(), std::vector<std::string>{"@onlyplayers requires @playermap; filter ignored\n"});
    host().recorder().clear();
    EXPECT_EQ(box.setText("onlyplayers", "off"), 0);
    EXPECT_TRUE(warnings().empty());
}

json manual(std::uint32_t us, std::uint32_t iso)
{
    return {{"manualExposure", {{"exposureTimeUs", us}, {"sensitivityIso", iso}}}};
}

// The stereo settings the camera received, only the fields these controls change.
json stereoFields(const json& received)
{
    json fields = json::array();
    for (const auto& entry : received)
        fields.push_back(json::array({entry[0], json{{"leftRightCheck", entry[1]["leftRightCheck"]},
                                                     {"leftRightCheckThreshold", entry[1]["leftRightCheckThreshold"]},
                                                     {"confidenceThreshold", entry[1]["confidenceThreshold"]}}}));
    return fields;
}

// Each row, in order on one open camera: the value, what `get` then reports and what the
// camera received.
TEST_F(OpenSensorHandlers, LiveControlsActAtOnce)
{
    const json autoExposure{{"autoExposureEnable", true}, {"autoExposureLock", false}};
    struct Case {
        const char* attribute;
        const char* value;
        const char* stored;
        json received;
    };
    const std::vector<Case> cases{
        {"colorexposure", "0 50", "1 100", json::array({json::array({"colorControl", manual(1, 100)})})},
        {"colorexposure", "20000", "20000 auto", json::array({json::array({"colorControl", manual(20000, 800)})})},
        {"colorexposure", "auto", "auto", json::array({json::array({"colorControl", autoExposure})})},
        {"monoexposure", "8000 1e9", "8000 1600", json::array({json::array({"monoControl", manual(8000, 1600)})})},
        {"whitebalance", "4500", "4500",
         json::array({json::array({"colorControl", {{"autoWhiteBalanceMode", 0}, {"manualWhiteBalanceK", 4500}}})})},
        {"whitebalance", "auto", "auto",
         json::array({json::array({"colorControl", {{"autoWhiteBalanceMode", 1}, {"autoWhiteBalanceLock", false}}})})},
        {"colorfocus", "0.5", "0.500000",
         json::array({json::array({"colorControl", {{"autoFocusMode", 0}, {"lensPosition", 127}}})})},
        {"colorfocus", "auto", "auto", json::array({json::array({"colorControl", {{"autoFocusMode", 3}}})})},
        {"powerfreq", "50", "1", json::array({json::array({"colorControl", {{"antiBandingMode", 1}}})})},
        {"powerfreq", "60", "2", json::array({json::array({"colorControl", {{"antiBandingMode", 2}}})})},
        {"powerfreq", "60", "2", json::array()},
        {"powerfreq", "7", "7", json::array({json::array({"colorControl", {{"antiBandingMode", 0}}})})},
        {"powerfreq", "50", "1", json::array({json::array({"colorControl", {{"antiBandingMode", 1}}})})},
        {"powerfreq", "-1", "-1", json::array({json::array({"colorControl", {{"antiBandingMode", 0}}})})},
    };
    auto box = openBox("@depthmap 1 @colormap argb");
    ASSERT_TRUE(box);
    for (const auto& c : cases) {
        const std::string what = std::string("@") + c.attribute + " " + c.value;
        host().recorder().clear();
        const std::size_t before = receivedCount();
        EXPECT_EQ(box.setText(c.attribute, c.value), 0) << what;
        EXPECT_EQ(get(box, c.attribute), c.stored) << what;
        EXPECT_EQ(receivedSince(before), c.received) << what;
        EXPECT_TRUE(errors().empty()) << what;
    }
}

TEST_F(OpenSensorHandlers, StereoSettingsActAtOnce)
{
    struct Case {
        const char* attribute;
        const char* value;
        const char* stored;
        bool check;
        int threshold;
        int confidence;
    };
    // The start sent @depthvis 50 and @depthconf 55/255: threshold 10, confidence 200.
    const std::vector<Case> cases{
        {"depthvis", "1000", "1000", true, 127, 200},
        {"depthvis", "0", "0", false, 0, 200},
        {"depthvis", "9999", "2000", true, 127, 200},
        {"depthconf", "0.5", "0.500000", true, 127, 127},
        {"depthconf", "0.21568627450980393", "0.215686", true, 127, 200},
        {"depthconf", "0", "0.000000", true, 127, 255},
    };
    auto box = openBox("@depthmap 1 @colormap argb");
    ASSERT_TRUE(box);
    for (const auto& c : cases) {
        const std::string what = std::string("@") + c.attribute + " " + c.value;
        const std::size_t before = receivedCount();
        EXPECT_EQ(box.setText(c.attribute, c.value), 0) << what;
        EXPECT_EQ(get(box, c.attribute), c.stored) << what;
        const json expected = json::array({json::array(
            {"depthConfig",
             {{"leftRightCheck", c.check}, {"leftRightCheckThreshold", c.threshold}, {"confidenceThreshold", c.confidence}}})});
        EXPECT_EQ(stereoFields(receivedSince(before)), expected) << what;
    }
    const std::size_t sent = receivedCount();
    EXPECT_EQ(box.setText("depthconf", "0"), 0);
    EXPECT_EQ(receivedCount(), sent) << "the same value sends nothing";
}

// Without depth there is no stereo stream: the values are stored for the next open.
TEST_F(OpenSensorHandlers, StereoSettingsWithoutDepthAreOnlyStored)
{
    auto box = openBox("@colormap argb");
    ASSERT_TRUE(box);
    ASSERT_EQ(sensor(box).oak.depthConfigQueue, nullptr);
    EXPECT_EQ(box.setText("depthvis", "1000"), 0);
    EXPECT_EQ(box.setText("depthconf", "0.5"), 0);
    EXPECT_EQ(get(box, "depthvis"), "1000");
    EXPECT_EQ(get(box, "depthconf"), "0.500000");
    EXPECT_EQ(receivedCount(), 0u);
}

TEST_F(OpenSensorHandlers, AFixedFocusCameraRefusesFocusAndKeepsTheValue)
{
    auto box = openBox("@depthmap 1 @colormap argb", "oakdpropoe");
    ASSERT_TRUE(box);
    EXPECT_EQ(box.setText("colorfocus", "0.5"), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"Camera is fixed-focus; unable to change focus"});
    EXPECT_EQ(get(box, "colorfocus"), "0.500000");
    EXPECT_EQ(receivedCount(), 0u);
}

// A control stream whose link fails takes the send it fails on and refuses every later one:
// the power frequency as a refusal that keeps the value the camera last took, a stereo
// setting as an error that keeps the value for the next start.
TEST_F(OpenSensorHandlers, FailedSends)
{
    auto box = openBox("@depthmap 1 @colormap argb");
    ASSERT_TRUE(box);
    const std::size_t before = receivedCount();
    MaxDepthSensor& s = sensor(box);
    const auto linkFails = [&](const char* stream, const std::shared_ptr<dai::DataInputQueue>& queue) {
        camera->updateFaults([stream](daisim::Faults& f) { f.controlSendThrows = daisim::ControlSendFault{stream, 0}; });
        return [queue] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!queue->isClosed() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            return queue->isClosed();
        };
    };

    const auto colorClosed = linkFails("colorControl", s.oak.colorControlQueue);
    EXPECT_EQ(box.setText("powerfreq", "50"), 0) << "taken, and lost with the link";
    ASSERT_TRUE(colorClosed());
    EXPECT_EQ(box.setText("powerfreq", "60"), -1);
    EXPECT_EQ(get(box, "powerfreq"), "1");
    EXPECT_TRUE(errors().empty());

    const auto stereoClosed = linkFails("depthConfig", s.oak.depthConfigQueue);
    EXPECT_EQ(box.setText("depthvis", "1000"), 0);
    ASSERT_TRUE(stereoClosed());
    EXPECT_EQ(box.setText("depthvis", "1200"), -1);
    EXPECT_EQ(get(box, "depthvis"), "1200");
    const auto posted = errors();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_NE(posted[0].find("Control send failed"), std::string::npos) << posted[0] << ": the link's own words";
    EXPECT_EQ(receivedSince(before), json::array()) << "the camera took nothing";
}

// A camera that stops reading its controls never holds the Max thread: once the stream's
// places are taken a control is refused at once, with an error naming the stream, and the
// attribute keeps the last value the stream took.
TEST_F(OpenSensorHandlers, AStalledControlStreamRefusesWithoutWaiting)
{
    auto box = openBox("@depthmap 1 @colormap argb");
    ASSERT_TRUE(box);
    camera->updateFaults([](daisim::Faults& f) { f.stalls.push_back({"colorControl", 0, std::chrono::hours(1)}); });
    ASSERT_EQ(box.setText("colorexposure", "1000"), 0);
    ASSERT_TRUE(camera->waitControlWriting("colorControl")) << "the writer holds the first control";
    int taken = 1;
    while (taken < 40 && box.setText("colorexposure", std::to_string(1000 + taken)) == 0)
        ++taken;
    EXPECT_EQ(taken, 17) << "16 places and the one the writer holds";
    EXPECT_EQ(get(box, "colorexposure"), std::to_string(1000 + taken - 1) + " auto");
    EXPECT_EQ(box.setText("colorfocus", "0.3"), -1);
    EXPECT_EQ(get(box, "colorfocus"), "auto") << "a lens the camera did not take changes nothing";
    const std::string full = "Camera is not taking settings on colorControl; the change was not sent";
    EXPECT_EQ(errors(), std::vector<std::string>(2, full));
}

// The dot projector needs the mono cameras' control stream; the flood light only the device.
TEST_F(OpenSensorHandlers, ProjectorsFollowTheirAttributes)
{
    auto box = openBox("@depthmap 1 @colormap argb", "oakdpro");
    ASSERT_TRUE(box);
    EXPECT_EQ(box.setText("irdot", "0.8"), 0);
    EXPECT_EQ(box.setText("irflood", "0.25"), 0);
    const auto projector = camera->projector();
    EXPECT_FLOAT_EQ(projector.dotIntensity, 0.8f);
    EXPECT_EQ(projector.dotMask, -1);
    EXPECT_FLOAT_EQ(projector.floodIntensity, 0.25f);
    EXPECT_EQ(projector.floodMask, -1);
    EXPECT_EQ(get(box, "irdot"), "0.800000");
}

// Turned on, the maps are built from the camera's calibration (the colour camera's: the
// depth block is rectified); mirrored or scaled, they are rebuilt.
TEST_F(OpenSensorHandlers, UndistortionMapsFollowTheirSettings)
{
    auto box = openBox("@depthmap 1 @colormap argb");
    ASSERT_TRUE(box);
    const auto& cache = sensor(box).oak.cache;
    const auto colorMap = [&] { return cache.read([](const auto& t) { return t.undistortMaps[2].clone(); }); };
    ASSERT_TRUE(colorMap().empty());
    EXPECT_EQ(box.setText("undistort", "1"), 0);
    const cv::UMat straight = colorMap();
    ASSERT_FALSE(straight.empty());
    EXPECT_EQ(box.setText("flipx", "1"), 0);
    const cv::UMat mirrored = colorMap();
    EXPECT_GT(cv::norm(straight, mirrored, cv::NORM_INF), 0.0);
    EXPECT_EQ(box.setText("undistortscale", "1"), 0);
    EXPECT_GT(cv::norm(mirrored, colorMap(), cv::NORM_INF), 0.0);
    EXPECT_TRUE(errors().empty());
}

} // namespace
