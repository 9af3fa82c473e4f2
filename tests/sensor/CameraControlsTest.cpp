// Live camera controls as a simulated camera receives them, and its projectors.
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "platform/depthai/StreamFixture.h"
#include "sensor/CameraControls.h"

namespace kx::test {
namespace {

using nlohmann::json;
using std::nullopt;

using kx::Sensor::setExposure;
using kx::Sensor::setPowerFrequency;
using kx::Sensor::setWhiteBalance;

// A started camera with both control streams; the cases reach its members.
class CameraControls : public SimRegistry {
public:
    CameraControls()
        : handle(addDevice()), device(StreamGraph{}.build(), info(handle.mxid())),
          color(device.getInputQueue("colorControl")), mono(device.getInputQueue("monoControl"))
    {
    }

    json received() const { return controlsReceived(handle); }

    daisim::DeviceHandle handle;
    dai::Device device;
    std::shared_ptr<dai::DataInputQueue> color;
    std::shared_ptr<dai::DataInputQueue> mono;
};

TEST_F(CameraControls, EachControlCarriesExactlyItsSettings)
{
    using Mode = dai::CameraControl::AntiBandingMode;
    using Wb = dai::CameraControl::AutoWhiteBalanceMode;
    const auto manual = [](std::uint32_t us, std::uint32_t iso) {
        return json{{"manualExposure", {{"exposureTimeUs", us}, {"sensitivityIso", iso}}}};
    };
    const json autoExposure{{"autoExposureEnable", true}, {"autoExposureLock", false}};
    const auto antiBanding = [](Mode m) { return json{{"antiBandingMode", static_cast<int>(m)}}; };
    struct Case {
        const char* what;
        std::function<bool(CameraControls&)> send;
        const char* stream;
        json fields;
    } cases[] = {
        {"colour exposure without ISO", [](auto& t) { return setExposure(true, t.color, 10000u, nullopt); },
         "colorControl", manual(10000, 800)},
        {"colour exposure and ISO", [](auto& t) { return setExposure(true, t.color, 20000u, 1600u); }, "colorControl",
         manual(20000, 1600)},
        {"automatic colour exposure", [](auto& t) { return setExposure(true, t.color, nullopt, 400u); },
         "colorControl", autoExposure},
        {"mono exposure", [](auto& t) { return setExposure(true, t.mono, 8000u, nullopt); }, "monoControl",
         manual(8000, 800)},
        {"automatic mono exposure", [](auto& t) { return setExposure(true, t.mono, nullopt, nullopt); },
         "monoControl", autoExposure},
        {"white balance 4500 K",
         [](auto& t) {
             setWhiteBalance(true, t.color, 4500);
             return true;
         },
         "colorControl", json{{"autoWhiteBalanceMode", static_cast<int>(Wb::OFF)}, {"manualWhiteBalanceK", 4500}}},
        {"automatic white balance",
         [](auto& t) {
             setWhiteBalance(true, t.color, nullopt);
             return true;
         },
         "colorControl", json{{"autoWhiteBalanceMode", static_cast<int>(Wb::AUTO)}, {"autoWhiteBalanceLock", false}}},
        {"50 Hz", [](auto& t) { return setPowerFrequency(true, t.color, 1); }, "colorControl",
         antiBanding(Mode::MAINS_50_HZ)},
        {"60 Hz", [](auto& t) { return setPowerFrequency(true, t.color, 2); }, "colorControl",
         antiBanding(Mode::MAINS_60_HZ)},
        {"no anti-banding for 0", [](auto& t) { return setPowerFrequency(true, t.color, 0); }, "colorControl",
         antiBanding(Mode::OFF)},
        {"no anti-banding for 3", [](auto& t) { return setPowerFrequency(true, t.color, 3); }, "colorControl",
         antiBanding(Mode::OFF)},
        {"no anti-banding for -1", [](auto& t) { return setPowerFrequency(true, t.color, -1); }, "colorControl",
         antiBanding(Mode::OFF)},
        {"focus 0.5",
         [](auto& t) { return kx::Sensor::sendCameraControl(true, t.color, kx::Sensor::focusControl(0.5f)); },
         "colorControl", json{{"autoFocusMode", 0}, {"lensPosition", 127}}},
        {"focus beyond 1",
         [](auto& t) { return kx::Sensor::sendCameraControl(true, t.color, kx::Sensor::focusControl(7.0f)); },
         "colorControl", json{{"autoFocusMode", 0}, {"lensPosition", 255}}},
        {"auto-focus",
         [](auto& t) { return kx::Sensor::sendCameraControl(true, t.color, kx::Sensor::focusControl(nullopt)); },
         "colorControl", json{{"autoFocusMode", 3}}},
    };
    json expected = json::array();
    for (const auto& c : cases) {
        EXPECT_TRUE(c.send(*this)) << c.what;
        expected.push_back(json::array({c.stream, c.fields}));
        EXPECT_EQ(received(), expected) << c.what;
    }
}

TEST_F(CameraControls, NothingIsSentWhileIdleOrWithoutAStream)
{
    const std::shared_ptr<dai::DataInputQueue> none;
    EXPECT_FALSE(setExposure(false, color, 10000u, nullopt));
    EXPECT_FALSE(setExposure(true, none, 10000u, nullopt));
    EXPECT_FALSE(setExposure(false, mono, nullopt, nullopt));
    EXPECT_FALSE(setPowerFrequency(false, color, 1));
    EXPECT_FALSE(setPowerFrequency(true, none, 1));
    setWhiteBalance(false, color, 4500);
    setWhiteBalance(true, none, 4500);
    EXPECT_EQ(received(), json::array());
}

TEST_F(CameraControls, AClosedStreamFailsLoudly)
{
    handle.disconnect();
    EXPECT_ANY_THROW(setExposure(true, color, 10000u, nullopt));
}

class Projectors : public SimRegistry {};

TEST_F(Projectors, AreSetOnAllProjectorsOnlyWhenTheProfileHasIlluminators)
{
    struct Case {
        bool illuminator;
        float dot, flood;
        daisim::Projector expected;
    } cases[] = {
        {true, 0.5f, 0.25f, {0.5f, -1, 0.25f, -1}},
        {true, 2.0f, std::numeric_limits<float>::quiet_NaN(), {1.0f, -1, 0.0f, -1}},
        {false, 0.5f, 0.25f, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        daisim::registry().clear();
        auto handle = addDevice({}, "oakdpro");
        dai::Device device(info(handle.mxid()));
        kx::Sensor::HardwareProfile profile;
        profile.cap.depthIlluminator = c.illuminator;
        kx::Sensor::setIrDotBrightness(device, profile, c.dot);
        kx::Sensor::setIrFloodBrightness(device, profile, c.flood);
        const auto p = handle.projector();
        EXPECT_EQ(p.dotIntensity, c.expected.dotIntensity) << c.illuminator << " " << c.dot;
        EXPECT_EQ(p.dotMask, c.expected.dotMask) << c.illuminator;
        EXPECT_EQ(p.floodIntensity, c.expected.floodIntensity) << c.illuminator << " " << c.flood;
        EXPECT_EQ(p.floodMask, c.expected.floodMask) << c.illuminator;
    }
}

} // namespace
} // namespace kx::test
