// Starting the cameras of a simulated camera: refusals that leave it closed, the watch over
// its first moments, the warnings a start returns, what a started object holds, and the
// frame sets its store assembles.
#include <chrono>

#include <gtest/gtest.h>

#include "LogRecorder.h"
#include "StartupFixture.h"
#include "platform/depthai/StreamFixture.h"
#include "sensor/DeviceFrame.h"
#include "support/ErrorText.h"

namespace kx::test {
namespace {

using namespace std::chrono_literals;
using kx::media::FrameType;
using nlohmann::json;

// The warning expected first when gravity rotation (rotateMethod 2) is asked, ahead of the
// bootloader, device-log and USB warnings.
const std::string imuWarning = "IMU data may be corrupt due to Luxonis bug https://github.com/luxonis/depthai-core/issues";
// Expected for the presets that link below super speed, for example "oakdlite" by default or
// "oakdpro" forced to FULL or LOW; SUPER_PLUS and network cameras do not get it.
const std::string usbWarning = "USB connection slow; less than 5 Gbps";
// What a sensor lacks for the outputs asked of it.
const std::string noStereoPair = "Invalid sensor configuration: this sensor has no stereo pair (mono cameras named "
                                 "left and right), which depth, infrared and the point cloud need";
// Appended to the stereo-pair refusal whenever the sensor still has a colour camera, so the text
// also tells the owner which output can still run.
const std::string withColourAlone = "; with them off it sends colour alone";
const std::string noColorCamera =
    "Invalid sensor configuration: this sensor has no colour camera, which @colormap and @align color need";
// Left open at the end: each case appends what is missing, such as "no infrared projector" or
// "neither".
const std::string noInfrared = "Infrared feature not supported on this sensor: @irmap needs a stereo pair and an "
                               "infrared projector, and this sensor has ";
// A refusal's own start, then what the sensor lacks.
std::string refusedName(const std::string& name)
{
    // Keeps noStereoPair from its first colon onward, colon included, so refusedName("right")
    // gives "Invalid sensor name: right: this sensor has no stereo pair ..." and shares the rest
    // of that wording.
    return "Invalid sensor name: " + name + noStereoPair.substr(noStereoPair.find(':'));
}

std::string bootloaderWarning(const std::string& version)
{
    // The version is pasted in as given, so a build suffix shows up in the text, for example
    // "0.0.27+build".
    return "Luxonis advises updating factory bootloader " + version + " to 0.0.28+ for boot/restart fixes";
}

// Back to idle with nothing open: no device, no streams, no store, nothing read.
void expectIdle(const Rig& rig, const daisim::DeviceHandle& handle, const std::string& what)
{
    // Reads through a const reference so that checking idleness cannot itself change the sensor
    // object.
    const auto& oak = rig.oak;
    EXPECT_FALSE(handle.isOpen()) << what;
    EXPECT_FALSE(oak.started) << what;
    EXPECT_EQ(oak.device, nullptr) << what;
    EXPECT_EQ(oak.deviceStore, nullptr) << what;
    EXPECT_EQ(oak.stereoConfig, nullptr) << what;
    // The queues are checked through pointers to the members; each braced list deduces a single
    // element type, so the pointers are split over two lists.
    for (const auto* queue : {&oak.syncQueue, &oak.imuQueue, &oak.sysinfoQueue})
        EXPECT_EQ(*queue, nullptr) << what;
    for (const auto* queue : {&oak.depthConfigQueue, &oak.monoControlQueue, &oak.colorControlQueue})
        EXPECT_EQ(*queue, nullptr) << what;
    // A width of zero on the depth calibration shows that the calibration read at start was
    // dropped again.
    EXPECT_EQ(oak.calibration.depth.width, 0) << what;
    // The point cloud's lookup table in the cache must be empty as well, so no table built for the
    // refused or stopped camera is left behind.
    EXPECT_TRUE(oak.cache.pointCloud().lut.empty()) << what;
}

// An empty subclass, so that every test below is reported under the name Startup while using the
// shared fixture's helpers.
class Startup : public StartupFixture {};

// For each case the rig is changed and the start must throw the listed kind of exception with the
// exact text; then the camera must be idle, and a fresh rig must still open the same simulated
// device.
TEST_F(Startup, RefusesWithExactTextsAndLeavesTheCameraClosedAndUsable)
{
    // Each kind names the exception class that the check below expects; jsonMissing and mapMissing
    // are kept apart because nlohmann's out_of_range is tested separately from std::out_of_range.
    enum class Kind { runtime, invalidArgument, jsonType, jsonMissing, mapMissing };
    struct Case {
        const char* what;
        std::function<void(Rig&)> change;
        Kind kind;
        // When text is empty, only the exception's class is checked.
        std::string text; // empty: the library's own wording
        // Changes the simulated device before it is added; left empty, the device is added as the
        // preset describes it.
        std::function<void(daisim::DeviceSpec&)> device = {};
        const char* preset = "oakd";
    };
    // Returns a reference into the rig's hardware profile, so the cases below edit the camera list
    // in place.
    const auto features = [](Rig& r) -> json& { return r.oak.hardwareProfile.cap.custom["camerasFeatures"]; };
    const Case cases[] = {
        {"colour on a profile without colour", [](Rig& r) { r.oak.hardwareProfile.cap.color = false; }, Kind::runtime,
         noColorCamera},
        {"depth on a profile without depth", [](Rig& r) { r.oak.hardwareProfile.cap.depth = false; }, Kind::runtime,
         noStereoPair + withColourAlone},
        {"depth aligned to colour on a profile without colour",
         [](Rig& r) {
             // Colour is turned off but alignment to colour is kept; because the profile also
             // lacks colour, the profile's lack is what is expected, not the align rule tested
             // further down.
             r.settings.colormap = 0;
             r.settings.align = 2;
             r.oak.hardwareProfile.cap.color = false;
         },
         Kind::runtime, noColorCamera},
        {"a colour size not in the table", [](Rig& r) { r.colorResolution = "640x480"; }, Kind::invalidArgument,
         "Invalid resolution 640x480"},
        {"a colour size not in the table, colour off",
         [](Rig& r) {
             r.settings.colormap = 0;
             // The colour size is still checked when colour output is off.
             r.colorResolution = "wide";
         },
         Kind::invalidArgument, "Invalid resolution wide"},
        {"a depth size not in the table", [](Rig& r) { r.depthResolution = "1920x1080"; }, Kind::invalidArgument,
         "Invalid resolution 1920x1080"},
        {"a depth mode the right camera lacks", [](Rig&) {}, Kind::invalidArgument,
         "Invalid resolution right 640x400", {}, "oakdlite"},
        {"a colour mode the camera lacks",
         [&](Rig& r) {
             // The asked size is not what the error names: with the 3840x2160 entry removed, the
             // expected text names that missing mode.
             r.colorResolution = "2560x1440";
             for (auto& camera : features(r))
                 if (camera["name"] == "color")
                     camera["configs"].erase(1); // 3840x2160
         },
         Kind::invalidArgument, "Invalid resolution color 3840x2160"},
        {"no camera named right",
         [&](Rig& r) {
             // Removes every camera entry named "right", using the erase-remove idiom on the JSON
             // array.
             auto& list = features(r);
             list.erase(std::remove_if(list.begin(), list.end(), [](const json& c) { return c["name"] == "right"; }),
                        list.end());
         },
         Kind::invalidArgument, refusedName("right") + withColourAlone},
        {"depth alignment with colour", [](Rig& r) { r.settings.align = 1; }, Kind::runtime,
         "Invalid or unsupported align"},
        {"aligned to colour without colour",
         [](Rig& r) {
             r.settings.colormap = 0;
             r.settings.align = 2;
         },
         Kind::runtime, "Align to color requires color output during beta"},
        {"aligned to colour on the host without colour",
         [](Rig& r) {
             r.settings.colormap = 0;
             r.settings.align = 3;
         },
         Kind::runtime, "Align to color requires color output during beta"},
        {"gravity rotation without an IMU",
         [](Rig& r) {
             // Sets the depth size that the lite preset accepts, so that the missing IMU is the
             // refusal this case reaches.
             r.depthResolution = "640x480";
             r.settings.rotateMethod = 2;
         },
         Kind::runtime, "IMU feature not supported on this sensor", {}, "oakdlite"},
        {"the camera is not there", [](Rig& r) { r.settings.idSensor = "0000000000000000B2"; }, Kind::runtime,
         "Sensor not found"},
        {"the camera does not open", [](Rig&) {}, Kind::runtime, "Device busy",
         [](daisim::DeviceSpec& s) { s.faults.openThrows = "Device busy"; }},
        {"the graph does not start", [](Rig&) {}, Kind::runtime, "X_LINK_ERROR",
         [](daisim::DeviceSpec& s) { s.faults.startThrows = "X_LINK_ERROR"; }},
        {"the camera refuses the mesh", [](Rig&) {}, Kind::invalidArgument, "Invalid resolution depth 640x400",
         [](daisim::DeviceSpec& s) { s.faults.meshLimitBytes = 1; }},
        {"an error while the start is watched", [](Rig&) {}, Kind::runtime, "ColorCamera: sensor timeout",
         [](daisim::DeviceSpec& s) { s.faults.startupLogs = {{dai::LogLevel::ERR, "ColorCamera: sensor timeout", 5ms}}; }},
        {"another product", [](Rig&) {}, Kind::runtime,
         "@hardware or @idsensor not compatible with found sensor oak-d-lite",
         [](daisim::DeviceSpec& s) { s.faults.productName = "OAK-D-LITE"; }},
        // The device's name, escaped: it can start no console line of its own.
        {"another product of a name that forges a line", [](Rig&) {}, Kind::runtime,
         "@hardware or @idsensor not compatible with found sensor oak\\nerror\\u0085\\x9B",
         [](daisim::DeviceSpec& s) { s.faults.productName = "OAK\nERROR\xc2\x85\x9b"; }},
        {"infrared without it in the profile", [](Rig& r) { r.settings.irmap = 1; }, Kind::runtime,
         noInfrared + "no infrared projector"},
        {"camera features that are no list", [&](Rig& r) { features(r) = json::object(); }, Kind::jsonType, ""},
        {"no factory calibration", [](Rig& r) { r.oak.hardwareProfile.cap.custom.erase("eeprom"); },
         Kind::jsonMissing, ""},
        {"the profile of auto", [](Rig& r) { r.oak.hardwareProfile = Sensor::builtinHardware().at("auto"); },
         Kind::jsonType, ""},
        {"the lens position of a colour camera without calibration",
         [](Rig& r) {
             r.settings.align = 2;
             // Removes the cameraData entries whose key element is 0; with alignment to colour,
             // the lens-position lookup is then expected to raise std::out_of_range.
             auto& cameras = r.oak.hardwareProfile.cap.custom["eeprom"]["cameraData"];
             cameras.erase(std::remove_if(cameras.begin(), cameras.end(), [](const json& c) { return c[0] == 0; }),
                           cameras.end());
         },
         Kind::mapMissing, ""},
    };
    for (const auto& c : cases) {
        // Clears the simulated devices left by the last case, so each case starts with only the
        // camera it adds.
        daisim::registry().clear();
        Rig rig;
        // Turns the start-up watch on with its standard period, so the case whose error is logged
        // at 5 ms is caught during the start.
        rig.oak.startupWatchPeriod = Sensor::StartupWatch::period;
        auto handle = addCamera(rig, c.preset, c.device);
        // Applied after addCamera, so the change sees and edits the rig as addCamera left it.
        c.change(rig);
        try {
            rig.start();
            // Reached only if the start did not throw, which fails the case.
            ADD_FAILURE() << c.what << ": started";
        } catch (const std::exception& e) {
            // The chained conditional picks, by the case's kind, which dynamic_cast must succeed;
            // anything not named earlier falls through to std::out_of_range.
            const bool kind = c.kind == Kind::runtime           ? dynamic_cast<const std::runtime_error*>(&e) != nullptr
                              : c.kind == Kind::invalidArgument ? dynamic_cast<const std::invalid_argument*>(&e) != nullptr
                              : c.kind == Kind::jsonType  ? dynamic_cast<const nlohmann::json::type_error*>(&e) != nullptr
                              : c.kind == Kind::jsonMissing ? dynamic_cast<const nlohmann::json::out_of_range*>(&e) != nullptr
                                                            : dynamic_cast<const std::out_of_range*>(&e) != nullptr;
            EXPECT_TRUE(kind) << c.what << ": " << e.what();
            if (!c.text.empty()) {
                EXPECT_EQ(e.what(), c.text) << c.what;
            }
        }
        // A refusal of any kind must close everything it opened.
        expectIdle(rig, handle, c.what);

        // The camera is free for the next start.
        handle.setFaults({});
        Rig next;
        // useCamera, not addCamera, and no registry clear: the second rig must open the very
        // device the refused start used.
        useCamera(next, c.preset);
        if (std::string(c.preset) == "oakdlite")
            next.depthResolution = "640x480";
        EXPECT_NO_THROW(next.start()) << c.what;
        // Both flags must hold: the sensor started and the same handle reports open, which shows
        // the refused start released the device.
        EXPECT_TRUE(next.oak.started && handle.isOpen()) << c.what;
    }
}

// A sensor without a stereo pair (an OAK-1), or whose depth is no stereo pair's (a
// time-of-flight camera), or without a colour camera, is refused the outputs that need what
// it lacks, with what is missing and which outputs need it; an OAK-1 starts its colour camera
// alone. A camera whose calibration, read at the start, lacks one of its cameras is refused
// with that camera named. Each refusal leaves the camera closed.
TEST_F(Startup, ASensorWithoutACameraSaysWhatIsMissingAndWhichOutputsNeedIt)
{
    struct Case {
        const char* what;
        const char* preset;
        std::function<void(Rig&)> change;
        // When error is empty, the case must start with colour alone and then stop back to idle.
        std::string error; // empty: it starts
        std::function<void(daisim::DeviceSpec&)> device = {};
    };
    // Turns off depth only; colour stays on.
    const auto colourAlone = [](Rig& r) { r.settings.depthmap = 0; };
    const Case cases[] = {
        {"an OAK-1's depth", "oak1", [](Rig&) {}, noStereoPair + withColourAlone},
        {"an OAK-1's depth for the point cloud", "oak1",
         [](Rig& r) {
             r.settings.depthmap = 0;
             r.settings.needsProjection = true;
         },
         noStereoPair + withColourAlone},
        {"an OAK-1's infrared", "oak1",
         [](Rig& r) {
             r.settings.depthmap = 0;
             r.settings.irmap = 1;
         },
         noInfrared + "neither"},
        {"an OAK-1's colour", "oak1", colourAlone, ""},
        {"an OAK-1's colour with depth aligned to it", "oak1",
         [](Rig& r) {
             r.settings.depthmap = 0;
             r.settings.align = 2;
         },
         ""},
        {"a time-of-flight camera's depth", "tof", [](Rig& r) { r.settings.colormap = 0; }, refusedName("right")},
        {"a time-of-flight camera's colour", "tof", colourAlone, noColorCamera},
        {"no calibration for the right camera", "oakd", [](Rig&) {},
         "The sensor's calibration has no data for its \"right\" camera; depth, infrared and the point cloud need it, "
         "and a sensor opens only when each of its cameras has it",
         [](daisim::DeviceSpec& s) { s.faults.cameraWithoutData = dai::CameraBoardSocket::CAM_C; }},
        {"no calibration for the colour camera", "oakd", colourAlone,
         "The sensor's calibration has no data for its \"color\" camera; colour needs it, and a sensor opens only when "
         "each of its cameras has it",
         [](daisim::DeviceSpec& s) { s.faults.cameraWithoutData = dai::CameraBoardSocket::CAM_A; }},
    };
    for (const auto& c : cases) {
        // Labels every failure in this iteration with the case name, so the expectations below
        // need no streamed text.
        SCOPED_TRACE(c.what);
        daisim::registry().clear();
        Rig rig;
        auto handle = addCamera(rig, c.preset, c.device);
        c.change(rig);
        if (c.error.empty()) {
            ASSERT_NO_THROW(rig.start());
            EXPECT_TRUE(rig.oak.started && handle.isOpen());
            // Even the case with depth aligned to colour expects only colour in the store's mask.
            EXPECT_EQ(rig.oak.deviceStore->expectedMask(), FrameType::color) << "colour alone";
            EXPECT_EQ(rig.oak.calibration.color.width, 1280);
            // A non-zero focal length shows the colour calibration was read from the device, not
            // left at its default.
            EXPECT_NE(rig.oak.calibration.color.intrinsics(0, 0), 0.0f) << "the colour camera's calibration is read";
            // Successful cases are stopped here, so the same idle check covers them as well as the
            // refusals.
            rig.oak.stopCameras();
            expectIdle(rig, handle, c.what);
            continue;
        }
        try {
            rig.start();
            ADD_FAILURE() << "started";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), c.error);
        }
        expectIdle(rig, handle, c.what);
    }
}

// A profile kept for this MxId from another product (here one with stereo cameras, on a
// camera without them) is found out before the graph built for it goes to the camera, which
// would refuse it for reasons of its own: the owner can then probe the camera again.
TEST_F(Startup, AnotherProductIsFoundBeforeTheGraphGoesToTheCamera)
{
    Rig rig;
    rig.oak.startupWatchPeriod = Sensor::StartupWatch::period;
    auto handle = addCamera(rig, "oak1");
    // The oakd profile is put on a camera added as oak1, so the profile expects stereo cameras
    // that the device does not have.
    rig.oak.hardwareProfile = presetProfile("oakd");
    try {
        rig.start();
        ADD_FAILURE() << "started";
    } catch (const Sensor::ProductMismatch& e) {
        EXPECT_STREQ(e.what(), "@hardware or @idsensor not compatible with found sensor oak-1");
    }
    // No graph reached the device, and the camera was opened only once, for the check.
    EXPECT_EQ(handle.lastGraph(), nullptr);
    EXPECT_EQ(handle.openCount(), 1);
    expectIdle(rig, handle, "another product");
}

TEST_F(Startup, BuildsAfreshAfterARefusedBuild)
{
    Rig rig;
    auto handle = addCamera(rig);
    // Alignment 1 is refused at build time (see the first test), after part of the pipeline may
    // have been made.
    rig.settings.align = 1;
    EXPECT_THROW(rig.start(), std::runtime_error);
    rig.settings.align = 0;
    rig.start();
    // Exactly one Sync node shows the refused build's nodes were not carried into the second
    // pipeline.
    EXPECT_EQ(Graph(handle.lastGraph()).nodes("Sync").size(), 1u);
}

// The device's log in the watch after the graph starts, over the watch's own 300 ms.
TEST_F(Startup, WatchesTheDevicesFirstMoments)
{
    using L = dai::LogLevel;
    struct Case {
        const char* what;
        std::vector<daisim::TimedLog> logs;
        std::string error; // empty: the start succeeds
        // Only WARN-level lines are expected here; the INFO line in the second case is left out.
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"a quiet start", {}, "", {}},
        {"warnings in order",
         {{L::WARN, "first warning", 0ms}, {L::INFO, "information", 5ms}, {L::WARN, "second warning", 20ms}},
         "",
         {"first warning", "second warning"}},
        {"the first error wins", {{L::ERR, "first error", 0ms}, {L::CRITICAL, "second error", 0ms}}, "first error", {}},
        {"an error after warnings", {{L::WARN, "warning", 0ms}, {L::ERR, "error", 30ms}}, "error", {}},
        {"an error after the watch is not the start's", {{L::WARN, "warning", 0ms}, {L::ERR, "late error", 400ms}}, "",
         {"warning"}},
    };
    for (const auto& c : cases) {
        daisim::registry().clear();
        // Made before the rig, so that it outlives the device whose log callback fills it.
        Collector later;
        Rig rig;
        rig.oak.startupWatchPeriod = Sensor::StartupWatch::period;
        auto handle = addCamera(rig, "oakdpro", [&](daisim::DeviceSpec& s) { s.faults.startupLogs = c.logs; });
        if (!c.error.empty()) {
            // Checks both the exception's class and its exact message, then that the refused start
            // left nothing open.
            expectError<std::runtime_error>([&] { rig.start(); }, c.error);
            expectIdle(rig, handle, c.what);
            continue;
        }
        // start returns the warnings it gathered, in the order they were logged.
        EXPECT_EQ(rig.start(), c.warnings) << c.what;
        // Whatever the device logs later passes the start by.
        rig.oak.device->addLogCallback([&later](dai::LogMessage m) { later.add(m.payload); });
        // Logged after the start returned: it must reach later callbacks and leave the sensor
        // started.
        handle.injectLog(L::ERR, "after the start");
        // Waits for delivery instead of checking once, since the log callback runs asynchronously.
        EXPECT_TRUE(later.waitUntil([](const std::vector<std::string>& texts) {
            return std::find(texts.begin(), texts.end(), "after the start") != texts.end();
        })) << c.what;
        EXPECT_TRUE(rig.oak.started) << c.what;
    }
}

TEST_F(Startup, WarnsOfOldBootloadersAndSlowUsbOnly)
{
    struct Case {
        const char* what;
        const char* preset;
        std::function<void(daisim::Faults&)> faults;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"bootloader 0.0.26", "oakd", {}, {bootloaderWarning("0.0.26")}},
        {"no bootloader version", "oakd", [](daisim::Faults& f) { f.bootloaderVersionNone = true; }, {}},
        {"bootloader 0.0.28", "oakd", [](daisim::Faults& f) { f.bootloaderVersion = dai::Version(0, 0, 28); }, {}},
        {"bootloader 0.0.27+build", "oakd",
         [](daisim::Faults& f) { f.bootloaderVersion = dai::Version(0, 0, 27, "build"); },
         {bootloaderWarning("0.0.27+build")}},
        {"a current camera at super speed", "oakdpro", {}, {}},
        {"high speed", "oakdlite", {}, {usbWarning}},
        {"full speed", "oakdpro", [](daisim::Faults& f) { f.usbSpeed = dai::UsbSpeed::FULL; }, {usbWarning}},
        {"low speed", "oakdpro", [](daisim::Faults& f) { f.usbSpeed = dai::UsbSpeed::LOW; }, {usbWarning}},
        {"super speed plus", "oakdpro", [](daisim::Faults& f) { f.usbSpeed = dai::UsbSpeed::SUPER_PLUS; }, {}},
        {"on the network, speed unknown", "oakdpropoe", {}, {bootloaderWarning("0.0.24")}},
    };
    for (const auto& c : cases) {
        daisim::registry().clear();
        Rig rig;
        if (std::string(c.preset) == "oakdlite")
            rig.depthResolution = "640x480";
        addCamera(rig, c.preset, [&](daisim::DeviceSpec& s) {
            // An empty std::function would throw std::bad_function_call if called, so cases
            // without changes skip the call.
            if (c.faults)
                c.faults(s.faults);
        });
        EXPECT_EQ(rig.start(), c.warnings) << c.what;
    }
}

TEST_F(Startup, ReturnsWarningsInTheOrderTheyArose)
{
    Rig rig;
    // Gravity rotation is what produces the IMU warning expected first.
    rig.settings.rotateMethod = 2;
    addCamera(rig, "oakd", [](daisim::DeviceSpec& s) {
        s.faults.usbSpeed = dai::UsbSpeed::HIGH;
        s.faults.startupLogs = {{dai::LogLevel::WARN, "device warning", 0ms}};
    });
    // Set after addCamera; the watch only has to be on before the start for the device's warning
    // to be caught.
    rig.oak.startupWatchPeriod = Sensor::StartupWatch::period;
    // Expected order: IMU, bootloader, the device's own log line, and last the USB speed.
    EXPECT_EQ(rig.start(), (std::vector<std::string>{imuWarning, bootloaderWarning("0.0.26"), "device warning", usbWarning}));
}

TEST_F(Startup, ASecondStartWarnsOfNothingAndOpensNothing)
{
    Rig rig;
    auto handle = addCamera(rig);
    // The oakd default warns at least about its bootloader, so the first start returns warnings.
    EXPECT_FALSE(rig.start().empty());
    const auto* device = rig.oak.device.get();
    const auto graph = handle.lastGraph();
    // A second start on a started sensor returns no warnings and reuses the same device, open
    // count and graph.
    EXPECT_EQ(rig.start(), std::vector<std::string>{});
    EXPECT_EQ(handle.openCount(), 1);
    EXPECT_EQ(rig.oak.device.get(), device);
    EXPECT_EQ(handle.lastGraph(), graph);
    EXPECT_TRUE(rig.oak.started);
}

TEST_F(Startup, HoldsTheStreamsItsGraphHasAndStopsBackToIdle)
{
    struct Case {
        const char* what;
        std::function<void(Rig&)> change;
        // Whether the colour control queue, the depth and mono queues, and the IMU queue are
        // expected to exist.
        bool color, depth, imu;
        FrameType mask;
        const char* preset = "oakdpro";
    };
    const Case cases[] = {
        {"depth and colour", [](Rig&) {}, true, true, false, FrameType::depth | FrameType::color},
        {"colour only", [](Rig& r) { r.settings.depthmap = 0; }, true, false, false, FrameType::color},
        {"depth only", [](Rig& r) { r.settings.colormap = 0; }, false, true, false, FrameType::depth},
        {"nothing", [](Rig& r) { r.settings.colormap = r.settings.depthmap = 0; }, false, false, false,
         FrameType::none},
        {"infrared", [](Rig& r) { r.settings.irmap = 1; }, true, true, false,
         FrameType::depth | FrameType::color | FrameType::ir},
        {"gravity", [](Rig& r) { r.settings.floorOut = 1; }, true, true, true, FrameType::depth | FrameType::color},
    };
    for (const auto& c : cases) {
        daisim::registry().clear();
        Rig rig;
        // Settings are changed before the camera is added; each case sets only what the sensor
        // reads at start.
        c.change(rig);
        auto handle = addCamera(rig, c.preset);
        rig.start();
        const auto& oak = rig.oak;
        ASSERT_TRUE(oak.started) << c.what;
        EXPECT_NE(oak.syncQueue, nullptr) << c.what;
        EXPECT_NE(oak.sysinfoQueue, nullptr) << c.what;
        EXPECT_EQ(oak.colorControlQueue != nullptr, c.color) << c.what;
        EXPECT_EQ(oak.depthConfigQueue != nullptr, c.depth) << c.what;
        // The mono control queue follows depth, not colour: it exists only when the stereo pair is
        // used.
        EXPECT_EQ(oak.monoControlQueue != nullptr, c.depth) << c.what;
        EXPECT_EQ(oak.stereoConfig != nullptr, c.depth) << c.what;
        // An IMU queue is expected only with floor output (floorOut) on.
        EXPECT_EQ(oak.imuQueue != nullptr, c.imu) << c.what;
        ASSERT_NE(oak.deviceStore, nullptr) << c.what;
        EXPECT_EQ(oak.deviceStore->expectedMask(), c.mask) << c.what;
        // The store's name is expected to be exactly "input " with a trailing space.
        EXPECT_EQ(oak.deviceStore->name(), "input ") << c.what;
        // The device's system-information logging rate is expected to be zero in every case here.
        EXPECT_EQ(handle.systemInformationLoggingRate(), 0.0f) << c.what;
        // Widths follow the outputs: 640 for depth and 1280 for colour when on, zero when off.
        EXPECT_EQ(oak.calibration.depth.width, c.depth ? 640 : 0) << c.what;
        EXPECT_EQ(oak.calibration.color.width, c.color ? 1280 : 0) << c.what;

        rig.oak.stopCameras();
        expectIdle(rig, handle, c.what);
        // Stopping also empties the pipeline and resets the depth intrinsics to a default-built
        // calibration's.
        EXPECT_TRUE(rig.oak.pipeline.getAllNodes().empty()) << c.what;
        EXPECT_EQ(rig.oak.calibration.depth.intrinsics, Sensor::CameraCalibration().intrinsics) << c.what;
        // A second stop on an idle sensor must not throw.
        EXPECT_NO_THROW(rig.oak.stopCameras()) << c.what << ": stopping twice";
    }
}

TEST_F(Startup, BuildsTheUndistortionMapsOnlyWhenAsked)
{
    for (const int undistort : {0, 1}) {
        daisim::registry().clear();
        Rig rig;
        rig.settings.undistort = undistort;
        auto handle = addCamera(rig, "oakdpro");
        rig.start();
        ASSERT_TRUE(rig.oak.started);
        // Depth comes rectified, without distortion; the colour lens distorts.
        ASSERT_TRUE(rig.oak.calibration.depth.distortion.empty());
        // The colour calibration keeps its lens distortion; depth arrives rectified, with none.
        ASSERT_FALSE(rig.oak.calibration.color.distortion.empty());
        const auto built = [&] {
            return rig.oak.cache.read([](const auto& tables) {
                // Reads entries 0 and 2 of undistortMaps under the cache's read access; entry 0 is
                // expected never built here, and entry 2 only with @undistort on.
                return std::pair{!tables.undistortMaps[0].empty(), !tables.undistortMaps[2].empty()};
            });
        };
        EXPECT_EQ(built(), (std::pair{false, undistort != 0})) << "@undistort " << undistort;
        rig.oak.stopCameras();
        // Stopping clears the maps that were built.
        EXPECT_EQ(built(), (std::pair{false, false})) << "@undistort " << undistort << ", stopped";
    }
}

TEST_F(Startup, SwitchesTheProjectorsAndFocusesTheColourCameraForAlignment)
{
    Rig rig;
    rig.settings.irDot = 0.75f;
    rig.settings.irFlood = 0.25f;
    rig.settings.align = 2;
    auto handle = addCamera(rig, "oakdpro");
    rig.start();
    const auto projector = handle.projector();
    EXPECT_EQ(projector.dotIntensity, 0.75f);
    // Both masks are expected to be -1 after the intensities are applied.
    EXPECT_EQ(projector.dotMask, -1);
    EXPECT_EQ(projector.floodIntensity, 0.25f);
    EXPECT_EQ(projector.floodMask, -1);

    // The expected lens position is read from the same profile eeprom the sensor uses, from its
    // CAM_A entry.
    const auto eeprom = rig.oak.hardwareProfile.cap.custom.at("eeprom").get<dai::EepromData>();
    const int lens = eeprom.cameraData.at(dai::CameraBoardSocket::CAM_A).lensPosition;
    // Exactly one control is expected: the colour camera's lens position, sent because depth is
    // aligned to colour.
    EXPECT_EQ(controlsReceived(handle), json::array({json::array({"colorControl", {{"lensPosition", lens}}})}));
    EXPECT_EQ(rig.oak.calibration.depth.align, Sensor::AlignData::color);
    // Aligned depth takes the colour camera's width, 1280, instead of the stereo pair's 640.
    EXPECT_EQ(rig.oak.calibration.depth.width, 1280) << "depth in the colour camera's frame";
}

TEST_F(Startup, SendsNoFocusWhenNotAligned)
{
    Rig rig;
    auto handle = addCamera(rig, "oakdpro");
    rig.start();
    EXPECT_EQ(controlsReceived(handle), json::array());
}

TEST_F(Startup, FilesSynchronisedFramesIntoTheStoreUnderOneKey)
{
    struct Case {
        const char* what;
        const char* preset;
        bool irmap;
        FrameType flags;
    };
    const Case cases[] = {
        {"depth and colour", "oakd", false, FrameType::depth | FrameType::color},
        {"with infrared", "oakdpro", true, FrameType::depth | FrameType::color | FrameType::ir},
    };
    for (const auto& c : cases) {
        daisim::registry().clear();
        Rig rig;
        rig.settings.irmap = c.irmap;
        auto handle = addCamera(rig, c.preset);
        rig.start();
        // Advances the simulated device three frames, then waits until its output is delivered.
        handle.step(3);
        ASSERT_TRUE(handle.drain()) << c.what;
        // Takes the set the store assembled; its flags must list exactly the streams the case asks
        // for.
        auto set = rig.oak.deviceStore->take();
        ASSERT_EQ(set.flags, c.flags) << c.what;

        // visitImgFrame gives each frame's image, its format, its type, its key and its time.
        const auto [depth, depthFormat, depthType, depthKey, depthTime] = Sensor::visitImgFrame(set.depth);
        const auto [color, colorFormat, colorType, colorKey, colorTime] = Sensor::visitImgFrame(set.color);
        EXPECT_EQ(depthFormat, media::fourcc::z16) << c.what;
        EXPECT_EQ(depthType, FrameType::depth) << c.what;
        EXPECT_EQ(depth.size(), cv::Size(640, 400)) << c.what;
        EXPECT_EQ(colorFormat, media::fourcc::nv12) << c.what;
        EXPECT_EQ(colorType, FrameType::color) << c.what;
        // NV12 stores 720 luma rows plus half as many chroma rows, 720 + 360 = 1080, as one image
        // of 1280 columns.
        EXPECT_EQ(color.size(), cv::Size(1280, 1080)) << c.what << ": 720 lines of NV12";
        // Frames of the same group share one key; infrared is checked against the same depth key.
        EXPECT_EQ(colorKey, depthKey) << c.what;
        if (c.irmap) {
            const auto [ir, irFormat, irType, irKey, irTime] = Sensor::visitImgFrame(set.ir);
            EXPECT_EQ(irFormat, media::fourcc::grey) << c.what;
            EXPECT_EQ(irType, FrameType::ir) << c.what;
            EXPECT_EQ(ir.size(), cv::Size(640, 400)) << c.what;
            EXPECT_EQ(irKey, depthKey) << c.what;
        }
    }
}

// The library makes every stream's queue with 16 places, blocking, and a reader that finds
// one full waits for a get that never comes. A start-up that lasts longer than 16 groups
// must leave the streams flowing.
TEST_F(Startup, StreamsFrameSetsAfterAStartUpLongerThanSixteenGroups)
{
    Rig rig;
    // At 60 fps, depth sends one group about every 16.7 ms.
    rig.settings.depthFps = 60;
    rig.colorResolution = "832x480";
    // One second of watching lets about 60 groups arrive, far more than 16.
    rig.oak.startupWatchPeriod = std::chrono::seconds(1); // 60 groups
    auto handle = addCamera(rig, "oakd", {}, daisim::Mode::RealTime);
    rig.start();
    // The sync queue keeps one place and never blocks, so groups left unread during the watch do
    // not stall the stream.
    EXPECT_EQ(rig.oak.syncQueue->getMaxSize(), 1u);
    EXPECT_FALSE(rig.oak.syncQueue->getBlocking());
    EXPECT_EQ(rig.oak.sysinfoQueue->getMaxSize(), 1u);
    // Registered after the object's own callback, so it hears of a group once it is filed.
    Received<dai::MessageGroup> groups(rig.oak.syncQueue);
    // Three groups must arrive after the start; 30 s leaves room for real-time pacing.
    ASSERT_TRUE(groups.waitFor(3, std::chrono::seconds(30))) << "the stream stopped during the start-up";
    EXPECT_EQ(rig.oak.deviceStore->take().flags, FrameType::depth | FrameType::color);
}

TEST_F(Startup, ConnectsTheDevicesReportsAndLogToTheProcessLog)
{
    Collector seen; // outlives the device whose log callback fills it
    Rig rig;
    // Verbose is on here, which this test relies on for the device's reports to reach the process
    // log.
    rig.settings.verbose = 1;
    auto handle = addCamera(rig, "oakdpro");
    // Recording begins before the start, so lines written during and after the start are captured.
    LogRecorder log;
    rig.start();
    dai::SystemInformation busy = handle.systemInformation();
    // CSS at 0.96 is expected to show as "96%" in the overload warning, and MSS at 0.5 as "50%".
    busy.leonCssCpuUsage.average = 0.96f;
    busy.leonMssCpuUsage.average = 0.5f;
    handle.injectSystemInformation(busy);
    // Waits until the injected report has been handled, so its log line exists before the lines
    // are read.
    ASSERT_TRUE(handle.drain());
    rig.oak.device->addLogCallback([&seen](dai::LogMessage m) { seen.add(m.payload); });
    handle.injectLog(dai::LogLevel::CRITICAL, "watchdog");
    // Waits until the callback has seen the injected line, so the sensor's own callback has logged
    // it too.
    ASSERT_TRUE(seen.waitFor(1));
    const auto lines = log.lines();
    // The overload warning is expected at warn level, with two spaces before "mss".
    const LogLine load{spdlog::level::warn, "device " + cameraId + " overloaded css 96%  mss 50%"};
    // A CRITICAL device line is expected at err level, prefixed with the camera id.
    const LogLine critical{spdlog::level::err, cameraId + " watchdog"};
    EXPECT_NE(std::find(lines.begin(), lines.end(), load), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), critical), lines.end());
}

} // namespace
} // namespace kx::test
