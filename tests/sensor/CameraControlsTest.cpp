// Live camera controls as a simulated camera receives them, and its projectors.
#include <functional>
#include <limits>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

#include "platform/depthai/StreamFixture.h"
#include "sensor/CameraControls.h"

namespace kx::test {
namespace {

using nlohmann::json;
using std::nullopt;

using kx::Sensor::setExposure;
using kx::Sensor::setPowerFrequency;
using kx::Sensor::setWhiteBalance;

// OpenCV's own worker pool is not instrumented; its hand-offs would read as races. Set
// before the camera starts, as it renders then.
struct SerialOpenCv {
    // In OpenCV, zero threads means running serially, with no worker hand-offs for the sanitizer
    // to see.
    SerialOpenCv() { cv::setNumThreads(0); }
};

// A started camera with both control streams; the cases reach its members.
class CameraControls : public SimRegistry, private SerialOpenCv {
public:
    // Bases are built before members, so the thread count is already set when @device starts;
    // members are built in declaration order, so @handle exists before its mxid is used and
    // @device before its two queues are taken.
    CameraControls()
        : handle(addDevice()), device(StreamGraph{}.build(), info(handle.mxid())),
          color(device.getInputQueue("colorControl")), mono(device.getInputQueue("monoControl"))
    {
    }

    // The log is a JSON array of [stream, fields] pairs, in the order the device received them.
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
    // A manual exposure always carries an ISO: the cases without one expect 800, and an automatic
    // exposure drops any ISO it is given.
    const auto manual = [](std::uint32_t us, std::uint32_t iso) {
        return json{{"manualExposure", {{"exposureTimeUs", us}, {"sensitivityIso", iso}}}};
    };
    const json autoExposure{{"autoExposureEnable", true}, {"autoExposureLock", false}};
    // Power frequency 1 gives 50 Hz and 2 gives 60 Hz; every other value, negatives included,
    // turns anti-banding off rather than failing.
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
             // setWhiteBalance returns nothing, so the case returns true itself to fit the shared
             // signature.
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
    // Focus 0.5 expects lens position 127, that is 0.5 × 255 rounded down; 7 is clamped to 255,
    // and no value selects autoFocusMode 3.
    json expected = json::array();
    // The cases share one camera and the expected log grows with each one, so a control sent twice
    // or to the wrong stream fails the step that sent it.
    for (const auto& c : cases) {
        EXPECT_TRUE(c.send(*this)) << c.what;
        expected.push_back(json::array({c.stream, c.fields}));
        EXPECT_EQ(received(), expected) << c.what;
    }
}

TEST_F(CameraControls, NothingIsSentWhileIdleOrWithoutAStream)
{
    // An empty pointer stands for a stream the device does not have.
    const std::shared_ptr<dai::DataInputQueue> none;
    EXPECT_FALSE(setExposure(false, color, 10000u, nullopt));
    EXPECT_FALSE(setExposure(true, none, 10000u, nullopt));
    EXPECT_FALSE(setExposure(false, mono, nullopt, nullopt));
    EXPECT_FALSE(setPowerFrequency(false, color, 1));
    EXPECT_FALSE(setPowerFrequency(true, none, 1));
    // setWhiteBalance has no result, so only the empty log shows it sent nothing.
    setWhiteBalance(false, color, 4500);
    setWhiteBalance(true, none, 4500);
    EXPECT_EQ(received(), json::array());
}

// As in the library, the queue learns that the device is gone when it next writes: the
// control sent then is lost, and every later one fails loudly.
TEST_F(CameraControls, AStreamWhoseDeviceIsGoneFailsLoudly)
{
    handle.disconnect();
    // This first send after the disconnect still reports success: it is the write that finds the
    // device gone.
    EXPECT_TRUE(setExposure(true, color, 10000u, nullopt));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The wait yields until the queue notices it is closed, with a 10 s bound so a queue that
    // never closes fails the test instead of hanging.
    while (!color->isClosed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_THROW(setExposure(true, color, 10000u, nullopt), std::runtime_error);
}

// The Max thread sends controls and may not wait: once the device stops reading the stream
// and its places are taken, a control is refused at once, naming the stream; what was taken
// reaches the device when it reads again.
TEST_F(CameraControls, AStalledStreamRefusesAtOnceAndKeepsWhatItTook)
{
    handle.updateFaults([](daisim::Faults& f) { f.stalls.push_back({"colorControl", 0, std::chrono::seconds(2)}); });
    // @taken counts the controls accepted before the refusal; each carries its own exposure time
    // so their order can be checked later.
    std::uint32_t taken = 0;
    try {
        for (; taken < 40; ++taken)
            setExposure(true, color, 1000u + taken, nullopt);
        FAIL() << "40 controls taken by a stream that is not read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Camera is not taking settings on colorControl; the change was not sent");
    }
    // 16 places, and one control the writer holds while the device does not read.
    EXPECT_GE(taken, 16u);
    EXPECT_LE(taken, 17u);
    // The stall is confined to colorControl, so the mono stream still accepts controls.
    EXPECT_TRUE(setExposure(true, mono, 500u, nullopt)) << "the other stream is read";
    handle.step(61);
    const json log = received();
    // The log holds the mono control plus every accepted colour control; none of them was dropped.
    ASSERT_EQ(log.size(), taken + 1);
    // The mono control comes first because the colour stream was stalled, so colour control i sits
    // at i + 1, in the order it was sent.
    for (std::uint32_t i = 0; i < taken; ++i)
        EXPECT_EQ(log[i + 1][1]["manualExposure"]["exposureTimeUs"], 1000 + i);
}

class Projectors : public SimRegistry {};

TEST_F(Projectors, AreSetOnAllProjectorsOnlyWhenTheProfileHasIlluminators)
{
    // Brightness 2.0 is clamped to 1 and a NaN flood to 0; without the illuminator capability the
    // projector keeps the simulator's zeros.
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
        // Clearing the registry gives each case a new device whose projector state has not been
        // touched.
        daisim::registry().clear();
        auto handle = addDevice({}, "oakdpro");
        dai::Device device(info(handle.mxid()));
        // Only the illuminator capability is set; the rest of the profile is left at its defaults.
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
