// Native sizes of the simulated cameras, and the two refusals.
#include <gtest/gtest.h>

#include "SensorFixture.h"
#include "sensor/CameraSockets.h"
#include "sensor/SensorMode.h"

namespace {

using dai::CameraBoardSocket;

class SensorModeTest : public kx::test::SimCalibration {};

// findSensorMode picks a camera by name and a mode by exact width and height. It returns the
// mode's size and sensor type. Here the right camera has 640x400 and the colour camera has
// 3840x2160.
TEST_F(SensorModeTest, FindsAModeOrSaysWhatIsMissing)
{
    const auto features = readDevice("oakd").features;
    const auto mode = kx::Sensor::findSensorMode(features, "right", 640, 400);
    EXPECT_EQ(mode.width, 640);
    EXPECT_EQ(mode.height, 400);
    EXPECT_EQ(mode.type, dai::CameraSensorType::MONO);
    EXPECT_EQ(kx::Sensor::findSensorMode(features, "color", 3840, 2160).type, dai::CameraSensorType::COLOR);

    struct Case {
        const char* name;
        int width, height;
        const char* text;
    } cases[] = {
        {"centre", 640, 400, "Invalid sensor name: centre"},
        {"", 640, 400, "Invalid sensor name: "},
        {"right", 1920, 1080, "Invalid resolution right 1920x1080"},
        {"color", 1280, 800, "Invalid resolution color 1280x800"},
        {"color", -1, -1, "Invalid resolution color -1x-1"},
    };
    // Each bad request must throw std::invalid_argument with exactly the listed text. A negative
    // size is reported as given.
    for (const auto& c : cases) {
        try {
            kx::Sensor::findSensorMode(features, c.name, c.width, c.height);
            // Reached only when nothing was thrown; the message names the case that should have
            // failed.
            ADD_FAILURE() << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

// Two configs share the size. Only the one whose type is in supportedTypes is chosen, so maxFps is
// 30 rather than the mono config's 60. With supportedTypes empty, no config matches and the call
// throws.
TEST(SensorMode, OnlyTheCamerasFirstSensorTypeCounts)
{
    dai::CameraFeatures camera;
    camera.name = "color";
    camera.supportedTypes = {dai::CameraSensorType::COLOR};
    camera.configs = {{1920, 1080, 1, 60, dai::CameraSensorType::MONO}, {1920, 1080, 1, 30, dai::CameraSensorType::COLOR}};
    EXPECT_EQ(kx::Sensor::findSensorMode({camera}, "color", 1920, 1080).maxFps, 30);
    camera.supportedTypes.clear();
    EXPECT_THROW(kx::Sensor::findSensorMode({camera}, "color", 1920, 1080), std::invalid_argument);
}

// Sockets follow the camera names found in the features. A socket with no camera is
// CameraBoardSocket::AUTO, so the tof preset yields three of them.
TEST_F(SensorModeTest, SocketsComeFromTheCameraNames)
{
    using kx::Sensor::CameraSockets;
    constexpr auto none = CameraBoardSocket::AUTO;
    struct Case {
        const char* preset;
        CameraSockets expected;
    } cases[] = {
        {"oakd", {CameraBoardSocket::CAM_A, CameraBoardSocket::CAM_B, CameraBoardSocket::CAM_C}},
        {"oak1", {CameraBoardSocket::CAM_A, none, none}},
        {"tof", {none, none, none}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kx::Sensor::findCameraSockets(readDevice(c.preset).features), c.expected) << c.preset;
}

} // namespace
