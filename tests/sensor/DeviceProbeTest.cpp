// The probe over the simulator's presets: what each kind of camera is found to offer, the
// graph it runs, and that the camera is free again whatever happened.
#include <algorithm>
#include <set>

#include "ProfileFixture.h"
#include "sensor/DeviceProbe.h"

namespace {

using kx::Sensor::HardwareCapabilities;
using kx::Sensor::probeDevice;
using kx::test::usbId;

// The fixture adds nothing to ProfileFixture; it names the test suite.
class Probe : public kx::test::ProfileFixture {};

// Turns the capability booleans into a set of names, so a case can list its flags in any order;
// any capability left out of this table is never compared.
std::set<std::string> flagsSet(const HardwareCapabilities& cap)
{
    const std::pair<const char*, bool> flags[] = {
        {"depth", cap.depth},         {"color", cap.color},           {"colorAutoFocus", cap.colorAutoFocus},
        {"ir", cap.ir},               {"thermal", cap.thermal},       {"playermap", cap.playermap},
        {"pointcloud", cap.pointcloud}, {"skeleton", cap.skeleton},   {"neuralNet", cap.neuralNet},
        {"imu", cap.imu},             {"depthIlluminator", cap.depthIlluminator},
        {"poe", cap.poe}};
    std::set<std::string> set;
    for (const auto& [name, on] : flags)
        if (on)
            set.insert(name);
    return set;
}

TEST_F(Probe, FindsWhatEachKindOfCameraOffers)
{
    const struct {
        const char* preset;
        const char* name; // USB path or address
        const char* product;
        const char* token;
        std::vector<int> connect;
        std::set<std::string> flags;
        std::size_t cameras;
    } cases[] = {
        {"oakd", "1.3", "OAK-D", "oak-d", {1},
         {"depth", "pointcloud", "color", "colorAutoFocus", "imu", "neuralNet"}, 3},
        {"oakdpro", "1.3", "OAK-D-PRO", "oak-d-pro", {1},
         {"depth", "pointcloud", "color", "colorAutoFocus", "ir", "depthIlluminator", "imu", "neuralNet"}, 3},
        {"oakdlite", "1.3", "OAK-D-LITE", "oak-d-lite", {1},
         {"depth", "pointcloud", "color", "colorAutoFocus", "neuralNet"}, 3},
        {"oakdpropoe", "169.254.1.222", "OAK-D-PRO-POE", "oak-d-pro-poe", {2},
         {"depth", "pointcloud", "color", "ir", "depthIlluminator", "imu", "neuralNet", "poe"}, 3},
        {"usbeth", "1.3", "OAK-D-USB-ETH", "oak-d-usb-eth", {1, 2},
         {"depth", "pointcloud", "color", "colorAutoFocus", "imu", "neuralNet", "poe"}, 3},
        {"wifi", "169.254.1.223", "OAK-D-WIFI", "oak-d-wifi", {2},
         {"depth", "pointcloud", "color", "colorAutoFocus", "imu", "neuralNet"}, 3},
        {"oak1", "1.3", "OAK-1", "oak-1", {1}, {"color", "colorAutoFocus", "neuralNet"}, 1},
        {"tof", "1.3", "OAK-TOF", "oak-tof", {1}, {"depth", "pointcloud", "neuralNet"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        // Clearing the registry leaves this case's camera as the only one the probe can find.
        daisim::registry().clear();
        auto camera = addCamera(c.preset, usbId, c.name);

        const auto profile = probeDevice(usbId);

        EXPECT_EQ(profile.token, c.token);
        EXPECT_EQ(profile.name, c.product);
        EXPECT_EQ(profile.make, "Luxonis");
        EXPECT_EQ(profile.models, std::vector<std::string>{c.product});
        EXPECT_EQ(profile.cap.connect, c.connect);
        EXPECT_EQ(flagsSet(profile.cap), c.flags);
        // The custom data is the library's own JSON of the calibration and the cameras.
        const auto features = profile.cap.custom.at("camerasFeatures").get<std::vector<dai::CameraFeatures>>();
        const auto eeprom = profile.cap.custom.at("eeprom").get<dai::EepromData>();
        EXPECT_EQ(features.size(), c.cameras);
        for (const auto& f : features)
            EXPECT_TRUE(eeprom.cameraData.count(f.socket)) << f.name;
        // The probe opened the camera exactly once and closed it before returning.
        EXPECT_EQ(camera.openCount(), 1);
        EXPECT_FALSE(camera.isOpen());
    }
}

TEST_F(Probe, RunsTheScriptGraph)
{
    auto camera = addCamera("oakd");
    probeDevice(usbId);

    // The script text is compared byte for byte, indentation and trailing spaces included; its
    // size is pinned so that a whitespace change in it also fails the test.
    const std::string script =
        "\n        import time\n        teststr = b'go'\n        buf = Buffer(len(teststr))\n"
        "        buf.setData(teststr)\n        while True:\n            node.io['out'].send(buf)\n"
        "            time.sleep(20)\n    ";
    ASSERT_EQ(script.size(), 197u);
    const auto graph = camera.lastGraph();
    ASSERT_EQ(graph.at("nodes").size(), 2u);
    const auto& nodes = graph.at("nodes");
    // Finds the first node of the given type, or nodes.end() if there is none.
    auto ofType = [&](const char* type) {
        return std::find_if(nodes.begin(), nodes.end(), [&](const auto& n) { return n.at("type") == type; });
    };
    const auto scriptNode = ofType("Script");
    const auto outNode = ofType("XLinkOut");
    ASSERT_NE(scriptNode, nodes.end());
    ASSERT_NE(outNode, nodes.end());
    EXPECT_EQ(scriptNode->at("properties").at("script"), script);
    EXPECT_EQ(outNode->at("properties").at("streamName"), "out");
    // The single link runs from the script's "out" output to the XLinkOut node whose stream is
    // also named "out".
    ASSERT_EQ(graph.at("connections").size(), 1u);
    const auto& link = graph.at("connections")[0];
    EXPECT_EQ(link.at("outputId"), scriptNode->at("id"));
    EXPECT_EQ(link.at("outputName"), "out");
    EXPECT_EQ(link.at("inputId"), outNode->at("id"));
}

// No answer within the wait, or the wrong one: the camera did not run the graph as asked.
// Either way it is closed again and can be opened.
TEST_F(Probe, WithoutTheRightAnswerFailsAndLeavesTheCameraFree)
{
    // Only the exact bytes "go" that the script sends count as an answer: a silent camera, other
    // bytes, "goo" and "g" all fail.
    const struct {
        const char* what;
        bool silent;
        std::optional<std::string> bytes;
    } cases[] = {{"silent", true, std::nullopt}, {"other bytes", false, "no"},
                 {"longer", false, "goo"},     {"shorter", false, "g"}};
    // The ten seconds' wait, shortened by the simulator, is all a silent probe costs.
    daisim::registry().setTimeScale(0.02);
    auto camera = addCamera("oakd");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        camera.updateFaults([&](daisim::Faults& f) {
            f.probeSilent = c.silent;
            // The bytes are reset on each pass, so one case's answer does not carry over into the
            // next case.
            f.probeBytes.reset();
            if (c.bytes)
                f.probeBytes = std::vector<std::uint8_t>(c.bytes->begin(), c.bytes->end());
        });
        try {
            probeDevice(usbId);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Failed to identify sensor capabilities for " + usbId);
        }
        EXPECT_FALSE(camera.isOpen());
    }
    // Once the faults are cleared the probe works again; the five opens are the four failed probes
    // plus this one, each opening the camera once.
    camera.updateFaults([](daisim::Faults& f) { f = {}; });
    EXPECT_EQ(probeDevice(usbId).token, "oak-d");
    EXPECT_EQ(camera.openCount(), 5);
}

TEST_F(Probe, NeedsAFreeCameraOfThatId)
{
    auto camera = addCamera("oakd");
    // Any id other than the camera's own, the empty string included, is refused with the same
    // message.
    for (const std::string& id : {std::string("0000000000000000B2"), std::string("1.3"), std::string()}) {
        try {
            probeDevice(id);
            ADD_FAILURE() << "no error for " << id;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "No unused sensor available") << id;
        }
    }
    dai::Device held(info(usbId));
    try {
        probeDevice(usbId);
        ADD_FAILURE() << "no error for an open camera";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "No unused sensor available");
    }
    // The single open is the held Device, so none of the failed probes opened the camera.
    EXPECT_EQ(camera.openCount(), 1);
}

TEST_F(Probe, CameraWithoutFactoryCalibrationFailsAndIsClosed)
{
    auto camera = addCamera("oakd");
    // Taking away the calibration of the CAM_B socket makes the probe fail on a map lookup, which
    // throws out_of_range with the camera named in its message.
    camera.updateFaults([](daisim::Faults& f) { f.cameraWithoutData = dai::CameraBoardSocket::CAM_B; });
    try {
        probeDevice(usbId);
        ADD_FAILURE() << "probed";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key: the sensor's \"left\" camera has no factory "
                               "calibration; depth, infrared and the point cloud need it, and a sensor opens only "
                               "when each of its cameras has it");
    }
    EXPECT_FALSE(camera.isOpen());
    // After the failed probe the camera is closed, so it can be opened again.
    EXPECT_NO_THROW(dai::Device again(info(usbId)));
}

} // namespace
