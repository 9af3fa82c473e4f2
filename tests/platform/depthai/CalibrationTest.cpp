// The calibration of the simulated rigs as the library hands it out.
#include <algorithm>
#include <cmath>

#include "SimFixture.h"

namespace {

using kx::test::SimRegistry;
using dai::CameraBoardSocket;
using Matrix = std::vector<std::vector<float>>;

// Fixture whose read() stands up one simulated device from a preset, opens it and hands back its
// calibration, so each test can ask for as many fresh calibrations as it needs.
class Calibration : public SimRegistry {
protected:
    // The optional arm callback edits the device's fault set before the device is opened, so the
    // calibration read back already carries the fault. The returned handler outlives the Device
    // that read it, and the tests go on using it after read() returns.
    dai::CalibrationHandler read(const std::string& preset, const std::function<void(daisim::Faults&)>& arm = {})
    {
        // Clearing first means repeated calls in one test, as in the preset loops, each start from
        // a single device and do not stack devices under the same MxId.
        daisim::registry().clear();
        auto handle = daisim::registry().add(spec("0000000000000000A1", "1.3", preset));
        // Only called when a callback was given; an empty std::function would throw if called.
        if (arm)
            handle.updateFaults(arm);
        dai::Device device(info(handle.mxid()));
        return device.readCalibration();
    }
};

// The stored JSON with its per-camera pairs in socket order: the map behind them keeps
// no order, so two writes of one calibration may list the cameras differently.
nlohmann::json bySocket(nlohmann::json eeprom)
{
    // at() throws if the stored JSON has no "cameraData", so a calibration without it fails here
    // rather than comparing two empty values.
    auto& cameras = eeprom.at("cameraData");
    // Each entry is a pair whose first element is the socket; sorting on element 0 gives one order
    // for two JSON texts that list the same cameras differently.
    std::sort(cameras.begin(), cameras.end(), [](const auto& a, const auto& b) { return a.at(0) < b.at(0); });
    return eeprom;
}

// Compares two matrices entry by entry within tolerance; `what` labels each failure so a case in a
// loop can be told apart.
void expectNear(const Matrix& actual, const Matrix& expected, float tolerance, const std::string& what)
{
    // ASSERT returns from this helper only, which keeps the loops below from indexing past a
    // shorter row while the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t r = 0; r < expected.size(); ++r) {
        ASSERT_EQ(actual[r].size(), expected[r].size()) << what;
        for (std::size_t c = 0; c < expected[r].size(); ++c)
            EXPECT_NEAR(actual[r][c], expected[r][c], tolerance) << what << " at " << r << "," << c;
    }
}

// Pinhole matrix with focal lengths on the diagonal and the principal point in the last column.
Matrix k(float fx, float fy, float cx, float cy) { return {{fx, 0, cx}, {0, fy, cy}, {0, 0, 1}}; }

TEST_F(Calibration, IntrinsicsFollowTheLibraryScalingRules)
{
    const auto calibration = read("oakd");
    // Right camera calibrated at 1280x800 (800 px, centre 641.25, 398.5); colour at
    // 1920x1080 (1500 px, centre 963.5, 538.25).
    struct Case {
        CameraBoardSocket socket;
        int width, height;
        // False scales x and y separately: colour at 640x480 gives fx = 1500/3 = 500 but fy =
        // 1500*480/1080 = 666.6667 and cy = 538.25*480/1080 = 239.2222.
        bool keepAspectRatio;
        Matrix expected;
    } cases[] = {
        {CameraBoardSocket::CAM_C, 1280, 800, true, k(800, 800, 641.25f, 398.5f)},
        {CameraBoardSocket::CAM_C, 640, 400, true, k(400, 400, 320.625f, 199.25f)},
        // Covering scale 1, centre crop of 80 rows.
        {CameraBoardSocket::CAM_C, 1280, 720, true, k(800, 800, 641.25f, 358.5f)},
        // 4:3 from 16:10: the smaller scale, letterboxed.
        {CameraBoardSocket::CAM_C, 640, 480, true, k(400, 400, 320.625f, 239.25f)},
        {CameraBoardSocket::CAM_A, 1920, 1080, true, k(1500, 1500, 963.5f, 538.25f)},
        {CameraBoardSocket::CAM_A, 3840, 2160, true, k(3000, 3000, 1927, 1076.5f)},
        {CameraBoardSocket::CAM_A, 1280, 720, true, k(1000, 1000, 642.3333f, 358.8333f)},
        {CameraBoardSocket::CAM_A, 640, 480, true, k(500, 500, 321.1667f, 239.4167f)},
        // Stretched.
        {CameraBoardSocket::CAM_A, 640, 480, false, k(500, 666.6667f, 321.1667f, 239.2222f)},
        // Same aspect ratio: one scale, no offset.
        {CameraBoardSocket::CAM_A, 2560, 1440, true, k(2000, 2000, 1284.6667f, 717.6667f)},
    };
    // Every keep-ratio row fits one rule: scale by the width ratio s, then add half the gap
    // between the asked height and the scaled calibrated height to cy. For colour at 640x480: s =
    // 1/3, cy = 538.25/3 + (480 - 1080/3)/2 = 179.4167 + 60 = 239.4167.
    for (const auto& c : cases)
        expectNear(calibration.getCameraIntrinsics(c.socket, c.width, c.height, {}, {}, c.keepAspectRatio), c.expected,
                   1e-3f, std::to_string(c.width) + "x" + std::to_string(c.height));

    // With no size given the matrix comes back exactly as calibrated, hence the tolerance of 0.
    expectNear(calibration.getCameraIntrinsics(CameraBoardSocket::CAM_C), k(800, 800, 641.25f, 398.5f), 0, "default");
    // The crop's top-left corner is subtracted from the scaled centre: 320.625 - 10 = 310.625 and
    // 199.25 - 20 = 179.25. The bottom-right corner leaves this matrix unchanged.
    expectNear(calibration.getCameraIntrinsics(CameraBoardSocket::CAM_C, 640, 400, {10, 20}, {330, 220}),
               k(400, 400, 310.625f, 179.25f), 1e-3f, "cropped");
    // Asking for a socket the preset's calibration lacks throws std::out_of_range rather than
    // returning a zero matrix.
    EXPECT_THROW(read("oak1").getCameraIntrinsics(CameraBoardSocket::CAM_B, 640, 400), std::out_of_range);
}

// Rotation about X then Y (degrees), as the rig is built.
Matrix rotation(double xDeg, double yDeg, double zDeg)
{
    // Inputs are degrees; the trigonometry needs radians.
    const double x = xDeg * M_PI / 180, y = yDeg * M_PI / 180, z = zDeg * M_PI / 180;
    const double rz[3][3] = {{std::cos(z), -std::sin(z), 0}, {std::sin(z), std::cos(z), 0}, {0, 0, 1}};
    const double rx[3][3] = {{1, 0, 0}, {0, std::cos(x), -std::sin(x)}, {0, std::sin(x), std::cos(x)}};
    const double ry[3][3] = {{std::cos(y), 0, std::sin(y)}, {0, 1, 0}, {-std::sin(y), 0, std::cos(y)}};
    double zx[3][3] = {}, r[3][3] = {};
    // zx = rz * rx.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int n = 0; n < 3; ++n)
                zx[i][j] += rz[i][n] * rx[n][j];
    // r = zx * ry, so the full matrix is Rz·Rx·Ry. Applied to a column vector, the Y rotation acts
    // first.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int n = 0; n < 3; ++n)
                r[i][j] += zx[i][n] * ry[n][j];
    // The product is built in double and narrowed to float once, so rounding happens only at the
    // end.
    Matrix m(3, std::vector<float>(3));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = static_cast<float>(r[i][j]);
    return m;
}

// 4x4 homogeneous transform with r as its rotation and (tx, ty, tz) in the last column.
Matrix transform(const Matrix& r, float tx, float ty, float tz)
{
    return {{r[0][0], r[0][1], r[0][2], tx}, {r[1][0], r[1][1], r[1][2], ty}, {r[2][0], r[2][1], r[2][2], tz}, {0, 0, 0, 1}};
}

// Plain matrix product. a's column count must equal b's row count, which is not checked. m starts
// at zero from its vector constructor.
Matrix times(const Matrix& a, const Matrix& b)
{
    Matrix m(a.size(), std::vector<float>(b[0].size()));
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b[0].size(); ++j)
            for (std::size_t n = 0; n < b.size(); ++n)
                m[i][j] += a[i][n] * b[n][j];
    return m;
}

TEST_F(Calibration, ExtrinsicsChainThroughTheRightCameraInCentimetres)
{
    const auto calibration = read("oakd");
    // Left to right is a 0.25 degree turn about Y and -7.5 cm along x, the spec values.
    const auto leftToRight = transform(rotation(0, 0.25, 0), -7.5f, 0, 0);
    expectNear(calibration.getCameraExtrinsics(CameraBoardSocket::CAM_B, CameraBoardSocket::CAM_C, true), leftToRight,
               1e-6f, "left to right, spec");
    // false takes the measured translation, -7.48 here, in place of the spec -7.5, while the
    // rotation stays the same.
    expectNear(calibration.getCameraExtrinsics(CameraBoardSocket::CAM_B, CameraBoardSocket::CAM_C, false),
               transform(rotation(0, 0.25, 0), -7.48f, 0, 0), 1e-6f, "left to right, measured");
    const auto colorToRight = transform(rotation(0.4, 0.2, 0), -3.75f, 0, 0);
    // Right to colour is asked for directly; multiplying it by colour to right must give the
    // identity within 1e-5.
    const auto rightToColor = calibration.getCameraExtrinsics(CameraBoardSocket::CAM_C, CameraBoardSocket::CAM_A, true);
    expectNear(times(rightToColor, colorToRight), transform(rotation(0, 0, 0), 0, 0, 0), 1e-5f, "inverse");
    // Colour to left goes through the right camera: (left <- right) (right <- colour).
    const auto rightToLeft = calibration.getCameraExtrinsics(CameraBoardSocket::CAM_C, CameraBoardSocket::CAM_B, true);
    // The library has to compose the two hops itself, since no direct colour-to-left pair is
    // compared against stored data.
    expectNear(calibration.getCameraExtrinsics(CameraBoardSocket::CAM_A, CameraBoardSocket::CAM_B, true),
               times(rightToLeft, colorToRight), 1e-5f, "colour to left");
    // The baseline is the length of the translation, spec or measured, as the last argument picks.
    EXPECT_FLOAT_EQ(calibration.getBaselineDistance(CameraBoardSocket::CAM_C, CameraBoardSocket::CAM_B, true), 7.5f);
    EXPECT_NEAR(calibration.getBaselineDistance(CameraBoardSocket::CAM_C, CameraBoardSocket::CAM_B, false), 7.48f, 1e-5f);

    // Rectified into the right camera's frame.
    expectNear(calibration.getStereoRightRectificationRotation(), rotation(0, 0, 0), 0, "right rectification");
    // Both rectifications turn into the right camera's frame: the right needs no turn, and the
    // left needs the same 0.25 degrees as its extrinsics.
    expectNear(calibration.getStereoLeftRectificationRotation(), rotation(0, 0.25, 0), 1e-7f, "left rectification");

    // With an all-zero spec translation, asking for spec values must throw; FAIL() catches a call
    // that quietly returns.
    try {
        read("oakd", [](daisim::Faults& f) { f.zeroSpecTranslation = true; })
            .getCameraExtrinsics(CameraBoardSocket::CAM_B, CameraBoardSocket::CAM_C, true);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot use useSpecTranslation argument since specTranslation has {0, 0, 0}");
    }
}

TEST_F(Calibration, ImuExtrinsicsAndTheirAbsence)
{
    const auto calibration = read("oakd");
    // IMU to right: a 2 degree turn about X and -90 about Z, with an offset in all three axes.
    const auto imuToRight = transform(rotation(2, 0, -90), -1.2f, 0.8f, 0.3f);
    expectNear(calibration.getImuToCameraExtrinsics(CameraBoardSocket::CAM_C, true), imuToRight, 1e-6f, "imu to right");
    const auto rightToColor = calibration.getCameraExtrinsics(CameraBoardSocket::CAM_C, CameraBoardSocket::CAM_A, true);
    // IMU to colour is chained through the right camera, as camera-to-camera extrinsics are.
    expectNear(calibration.getImuToCameraExtrinsics(CameraBoardSocket::CAM_A, true), times(rightToColor, imuToRight),
               1e-5f, "imu to colour");
    // Presets without this data may throw any std::exception; only the faulted oakd below is held
    // to an exact type and text.
    for (const char* preset : {"oakdlite", "oak1"})
        EXPECT_THROW(read(preset).getImuToCameraExtrinsics(CameraBoardSocket::CAM_C, true), std::exception) << preset;
    // Same oakd, same call, but with the fault set the text is fixed, telling missing data apart
    // from a missing IMU.
    try {
        read("oakd", [](daisim::Faults& f) { f.imuExtrinsicsMissing = true; })
            .getImuToCameraExtrinsics(CameraBoardSocket::CAM_C, true);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "IMU calibration data is not available on device yet.");
    }
}

TEST_F(Calibration, DistortionAndCalibrationFaults)
{
    const auto distortion = read("oakd").getDistortionCoefficients(CameraBoardSocket::CAM_A);
    // The coefficient vector always has 14 entries; only the first two are checked against preset
    // values.
    ASSERT_EQ(distortion.size(), 14u);
    EXPECT_FLOAT_EQ(distortion[0], -0.08f);
    EXPECT_FLOAT_EQ(distortion[1], 0.02f);
    EXPECT_FLOAT_EQ(read("oakd").getDistortionCoefficients(CameraBoardSocket::CAM_C)[0], -0.02f);

    // distortionFree is a field of the device spec, not a fault, so the spec is built and added
    // here instead of going through read().
    daisim::registry().clear();
    auto s = spec("0000000000000000A1", "1.3", "oakd");
    s.distortionFree = true;
    daisim::registry().add(s);
    {
        // Opened in its own scope so it closes before read() below clears the registry again.
        dai::Device device(info(s.mxid));
        EXPECT_EQ(device.readCalibration().getDistortionCoefficients(CameraBoardSocket::CAM_A), std::vector<float>(14, 0.0f));
    }

    const auto flat = read("oakd", [](daisim::Faults& f) { f.intrinsics2x3 = true; });
    // The fault stores the matrix with two rows, and the scaled result keeps that shape.
    EXPECT_EQ(flat.getCameraIntrinsics(CameraBoardSocket::CAM_C, 640, 400).size(), 2u);
    const auto missing = read("oakd", [](daisim::Faults& f) { f.cameraWithoutData = CameraBoardSocket::CAM_A; });
    // Only the dropped socket throws; the EEPROM data still lists the remaining cameras.
    EXPECT_THROW(missing.getCameraIntrinsics(CameraBoardSocket::CAM_A, 1920, 1080), std::out_of_range);
    EXPECT_EQ(missing.getEepromData().cameraData.size(), 2u);
}

TEST_F(Calibration, EepromDataAndCameraFeaturesSurviveAJsonRoundTrip)
{
    // Every preset goes through both round trips, so a camera layout any one of them uses is
    // covered.
    for (const char* preset : {"oakd", "oakdpro", "oakdlite", "oakdpropoe", "oak1", "wifi", "tof", "usbeth"}) {
        daisim::registry().clear();
        daisim::registry().add(spec("0000000000000000A1", "1.3", preset));
        dai::Device device(info("0000000000000000A1"));
        const nlohmann::json eeprom = device.readCalibration().getEepromData();
        const std::string text = eeprom.dump();
        // The expected value is itself parsed from the dumped text, so both sides have been
        // through one dump and parse before comparing.
        const nlohmann::json expected = bySocket(nlohmann::json::parse(text));
        // Round trip through the EepromData struct; bySocket then irons out camera order.
        EXPECT_EQ(bySocket(nlohmann::json::parse(text).get<dai::EepromData>()), expected) << preset;
        // Same text through CalibrationHandler::fromJson and back out.
        EXPECT_EQ(bySocket(dai::CalibrationHandler::fromJson(nlohmann::json::parse(text)).eepromToJson()), expected)
            << preset;

        const nlohmann::json features = device.getConnectedCameraFeatures();
        const nlohmann::json featuresBack = nlohmann::json::parse(features.dump());
        // Features are compared without sorting: a vector keeps its order through the round trip.
        EXPECT_EQ(nlohmann::json(featuresBack.get<std::vector<dai::CameraFeatures>>()), features) << preset;
    }
    // A missing key is an error, not a default.
    auto eeprom = nlohmann::json(read("oakd").getEepromData());
    eeprom.erase("imuExtrinsics");
    // from_json uses at(), so a missing key throws nlohmann's out_of_range instead of filling in a
    // default.
    EXPECT_THROW(eeprom.get<dai::EepromData>(), nlohmann::json::out_of_range);
}

} // namespace
