// The factory calibration of the simulated rigs, read into the driver's three blocks.
#include <cmath>
#include <numbers>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EigenMatchers.h"
#include "SensorFixture.h"
#include "sensor/Calibration.h"

namespace {

using dai::CameraBoardSocket;
using kx::test::IsNear;
using kx::Sensor::AlignData;
using kx::Sensor::Calibration;
using kx::Sensor::CameraCalibration;
using kx::Sensor::CameraSockets;
using Size = kx::media::SizeBase<int>;

// The first socket is the colour camera's: the colour-less test below puts AUTO there, and its
// fault on CAM_A empties the colour block.
const CameraSockets oakdSockets{CameraBoardSocket::CAM_A, CameraBoardSocket::CAM_B, CameraBoardSocket::CAM_C};
// The IMU transforms scale each axis by 1/g, so every expected IMU matrix here is built from this
// same constant.
constexpr float g = kx::Sensor::standardGravity;

// The comma initialiser fills the matrix row by row, giving a zero-skew pinhole matrix; for
// example, the right camera's 800 px, centre (641.25, 398.5) at 1280x800, halved for 640x400 is
// k(400, 400, 320.625, 199.25).
Eigen::Matrix3f k(float fx, float fy, float cx, float cy)
{
    Eigen::Matrix3f m;
    m << fx, 0, cx, 0, fy, cy, 0, 0, 1;
    return m;
}

// The −90° Z rotation the IMU falls back to, with columns scaled to g and Z reversed.
Eigen::Matrix4f imuFallback()
{
    // The translation column stays zero, so the fallback places the IMU at the other camera's
    // origin.
    Eigen::Matrix4f t = Eigen::Matrix4f::Identity();
    // Row by row this maps IMU X to -Y, IMU Y to X and IMU Z to -Z, each divided by g.
    t.topLeftCorner<3, 3>() << 0, 1 / g, 0, -1 / g, 0, 0, 0, 0, -1 / g;
    return t;
}

// This is every field a reset block holds; it checks a fresh record and also a colour block that
// the read had no camera for, and @what names the failing case.
void expectReset(const CameraCalibration& block, const std::string& what)
{
    EXPECT_EQ(block.intrinsics, CameraCalibration::resetIntrinsics()) << what;
    EXPECT_EQ(block.toOther, Eigen::Matrix4f::Identity()) << what;
    EXPECT_EQ(block.fromOther, Eigen::Matrix4f::Identity()) << what;
    EXPECT_TRUE(block.distortion.empty()) << what;
    EXPECT_EQ(block.width, 0) << what;
    EXPECT_EQ(block.height, 0) << what;
    EXPECT_EQ(block.align, AlignData::off) << what;
}

class CalibrationRead : public kx::test::SimCalibration {};

TEST(CalibrationRecord, StartsReset)
{
    const Calibration calibration;
    // The reset intrinsic is pinned here to a literal, all zero except the homogeneous 1, so that
    // expectReset's comparisons with resetIntrinsics() rest on a known value.
    Eigen::Matrix3f expected = Eigen::Matrix3f::Zero();
    expected(2, 2) = 1;
    EXPECT_EQ(calibration.depth.intrinsics, expected);
    for (const auto* block : {&calibration.depth, &calibration.color, &calibration.imu})
        expectReset(*block, "fresh");
}

TEST_F(CalibrationRead, BlocksFollowTheAlignment)
{
    // All four alignments read the same board, so only the requested sizes and the alignment
    // differ between cases.
    const auto handler = calibration("oakd");
    // Right camera: 800 px at 1280x800, centre (641.25, 398.5); colour: 1500 px at
    // 1920x1080, centre (963.5, 538.25).
    struct Case {
        AlignData align;
        Size depthSize, colorSize;
        Eigen::Matrix3f depthIntrinsics, colorIntrinsics;
        bool extrinsics;
    } cases[] = {
        {AlignData::off, {640, 400}, {1920, 1080}, k(400, 400, 320.625f, 199.25f), k(1500, 1500, 963.5f, 538.25f), true},
        {AlignData::depth, {1280, 800}, {1280, 720}, k(800, 800, 641.25f, 398.5f), k(1000, 1000, 642.3333f, 358.8333f),
         true},
        {AlignData::colorcpu, {640, 400}, {1280, 720}, k(400, 400, 320.625f, 199.25f),
         k(1000, 1000, 642.3333f, 358.8333f), true},
        // Depth computed in the colour camera's frame: its intrinsics at the colour size.
        {AlignData::color, {1280, 720}, {1280, 720}, k(1000, 1000, 642.3333f, 358.8333f),
         k(1000, 1000, 642.3333f, 358.8333f), false},
    };
    // The intrinsics are scaled by size alone: colour at 1920x1080 to 1280x720 is a factor of 2/3,
    // so 1500 becomes 1000 and 963.5 becomes 642.3333, with no half-pixel shift.
    for (const auto& c : cases) {
        const auto what = "align " + std::to_string(static_cast<int>(c.align));
        Calibration read;
        // Each case reads into a fresh record, so nothing from the previous alignment can satisfy
        // the checks.
        kx::Sensor::readCalibration(read, handler, c.align, oakdSockets, c.depthSize, c.colorSize);
        // The 1e-3 tolerance allows for the thirds in the scaled colour centre, which are not
        // exact in float.
        EXPECT_THAT(read.depth.intrinsics, IsNear(c.depthIntrinsics, 1e-3f)) << what;
        EXPECT_THAT(read.color.intrinsics, IsNear(c.colorIntrinsics, 1e-3f)) << what;
        EXPECT_EQ(read.depth.width, c.depthSize.width) << what;
        EXPECT_EQ(read.depth.height, c.depthSize.height) << what;
        EXPECT_EQ(read.color.width, c.colorSize.width) << what;
        EXPECT_EQ(read.color.height, c.colorSize.height) << what;
        // Under every alignment depth.toOther and color.fromOther stay identity; the link between
        // the cameras lives only in color.toOther and depth.fromOther.
        EXPECT_EQ(read.depth.toOther, Eigen::Matrix4f::Identity()) << what;
        EXPECT_EQ(read.color.fromOther, Eigen::Matrix4f::Identity()) << what;
        if (c.extrinsics) {
            // The colour camera sits 3.75 cm from the right one; the two transforms undo each other.
            EXPECT_NEAR(read.color.toOther(0, 3), -37.5f, 1e-4f) << what;
            EXPECT_NEAR(read.color.toOther(1, 3), 0.0f, 1e-4f) << what;
            EXPECT_NEAR(read.color.toOther(2, 3), 0.0f, 1e-4f) << what;
            EXPECT_NEAR((read.depth.fromOther.topRightCorner<3, 1>().norm()), 37.5f, 1e-4f) << what;
            // The product is wrapped in Matrix4f so that the matcher compares a concrete matrix
            // rather than an unevaluated product.
            EXPECT_THAT(Eigen::Matrix4f(read.depth.fromOther * read.color.toOther),
                        IsNear(Eigen::Matrix4f::Identity(), 1e-5f))
                << what;
        } else {
            // With depth computed in the colour frame there is nothing to link, so both transforms
            // stay identity.
            EXPECT_EQ(read.depth.fromOther, Eigen::Matrix4f::Identity()) << what;
            EXPECT_EQ(read.color.toOther, Eigen::Matrix4f::Identity()) << what;
        }
        // Only the colour camera carries distortion, 14 coefficients whatever the alignment; depth
        // gets none.
        ASSERT_EQ(read.color.distortion.size(), 14u) << what;
        EXPECT_FLOAT_EQ(read.color.distortion[0], -0.08f) << what;
        EXPECT_TRUE(read.depth.distortion.empty()) << what;
        // All three blocks, the IMU included, record the alignment they were read for.
        for (const auto* block : {&read.depth, &read.color, &read.imu})
            EXPECT_EQ(block->align, c.align) << what;
    }
}

TEST_F(CalibrationRead, ImuTransformsGiveGravityInMillimetresAndFallBackWhenUnreadable)
{
    Calibration read;
    // The IMU block does not depend on the alignment, so one read with AlignData::off covers it.
    kx::Sensor::readCalibration(read, calibration("oakd"), AlignData::off, oakdSockets, {640, 400}, {1920, 1080});
    // IMU -> right: rotation (X 2°, then Z -90°) and (-1.2, 0.8, 0.3) cm.
    const Eigen::Matrix3f rotation =
        (Eigen::AngleAxisf(-std::numbers::pi_v<float> / 2, Eigen::Vector3f::UnitZ()) *
         Eigen::AngleAxisf(2 * std::numbers::pi_v<float> / 180, Eigen::Vector3f::UnitX()))
            .toRotationMatrix();
    Eigen::Matrix4f imuToRight = Eigen::Matrix4f::Identity();
    // Each IMU axis is first divided by g, with Z negated, and then rotated; the centimetre
    // offsets become -12, 8 and 3 mm.
    imuToRight.topLeftCorner<3, 3>() = rotation * Eigen::Vector3f(1 / g, 1 / g, -1 / g).asDiagonal();
    imuToRight.topRightCorner<3, 1>() << -12.0f, 8.0f, 3.0f;
    EXPECT_THAT(read.imu.toOther, IsNear(imuToRight, 1e-5f));
    // IMU -> colour continues through the right camera to the colour camera.
    Eigen::Matrix4f viaRight = read.depth.fromOther * imuToRight;
    EXPECT_THAT(read.imu.fromOther, IsNear(viaRight, 1e-4f));
    // The IMU block carries transforms only: no image size and the reset intrinsics.
    EXPECT_EQ(read.imu.width, 0);
    EXPECT_EQ(read.imu.intrinsics, CameraCalibration::resetIntrinsics());

    // No IMU calibration on the board, or none on this one: the usual mounting.
    const std::function<void(daisim::DeviceSpec&)> missing = [](daisim::DeviceSpec& s) {
        s.faults.imuExtrinsicsMissing = true;
    };
    // The oakd preset is read with its IMU extrinsics removed by the fault; the oakdlite preset is
    // read with an empty change.
    for (const auto& [preset, change] : {std::pair{"oakd", missing}, std::pair{"oakdlite", decltype(missing){}}}) {
        Calibration fallback;
        kx::Sensor::readCalibration(fallback, calibration(preset, change), AlignData::off, oakdSockets, {640, 480},
                                    {1920, 1080});
        // Both directions fall back to the same matrix, and the fallback carries no translation.
        EXPECT_THAT(fallback.imu.toOther, IsNear(imuFallback(), 1e-7f)) << preset;
        EXPECT_THAT(fallback.imu.fromOther, IsNear(imuFallback(), 1e-7f)) << preset;
        // The rest reads as usual.
        EXPECT_NEAR(fallback.color.toOther(0, 3), -37.5f, 1e-4f) << preset;
    }
}

TEST_F(CalibrationRead, WithoutAColourCameraTheColourBlockStaysReset)
{
    // With AUTO in the colour slot the read is asked for no colour camera at all.
    const CameraSockets depthOnly{CameraBoardSocket::AUTO, CameraBoardSocket::CAM_B, CameraBoardSocket::CAM_C};
    // A board whose colour socket carries no calibration at all, and a full one read without it.
    for (bool colourData : {false, true}) {
        // The change is applied only when colourData is false, so the true case reads the full
        // board.
        const auto handler = calibration("oakd", [&](daisim::DeviceSpec& s) {
            if (!colourData)
                s.faults.cameraWithoutData = CameraBoardSocket::CAM_A;
        });
        Calibration read;
        // Depth alignment is requested, yet with no colour camera the depth block keeps the right
        // camera's own frame.
        kx::Sensor::readCalibration(read, handler, AlignData::depth, depthOnly, {640, 400}, {1280, 720});
        const auto what = colourData ? "colour data present" : "no colour data";
        // The colour block must stay reset whether or not the board holds colour data, so it is
        // the missing socket that decides, not the data.
        expectReset(read.color, what);
        EXPECT_THAT(read.depth.intrinsics, IsNear(k(400, 400, 320.625f, 199.25f), 1e-3f)) << what;
        // Depth has no colour camera to link to, so its fromOther stays identity.
        EXPECT_EQ(read.depth.fromOther, Eigen::Matrix4f::Identity()) << what;
        EXPECT_EQ(read.depth.align, AlignData::depth) << what;
        // The IMU's place relative to the right camera is still known; to colour it falls back.
        EXPECT_NEAR(read.imu.toOther(0, 3), -12.0f, 1e-4f) << what;
        EXPECT_THAT(read.imu.fromOther, IsNear(imuFallback(), 1e-7f)) << what;
    }
}

TEST_F(CalibrationRead, MalformedIntrinsicsAreRefusedAndChangeNothing)
{
    // The faulty board is read second, after a good read, so that a partial write would be
    // visible.
    const auto handler = calibration("oakd", [](daisim::DeviceSpec& s) { s.faults.intrinsics2x3 = true; });
    Calibration read;
    kx::Sensor::readCalibration(read, calibration("oakd"), AlignData::off, oakdSockets, {640, 400}, {1920, 1080});
    // This snapshot is what the failed read must leave intact.
    const Calibration before = read;
    try {
        // Different sizes are requested here: had the read written anything, depth.width would
        // read 1280 instead of 640.
        kx::Sensor::readCalibration(read, handler, AlignData::off, oakdSockets, {1280, 800}, {1280, 720});
        FAIL() << "accepted a 2x3 intrinsic matrix";
    } catch (const std::invalid_argument& e) {
        // The refusal is an std::invalid_argument carrying this exact text; any other exception
        // type escapes the catch and fails the test.
        EXPECT_STREQ(e.what(), "Input size does not match the specified matrix dimensions");
    }
    EXPECT_EQ(read.depth.intrinsics, before.depth.intrinsics);
    EXPECT_EQ(read.depth.width, 640);
    EXPECT_EQ(read.color.distortion, before.color.distortion);
}

TEST(CameraModel, IsTheInverseIntrinsic)
{
    CameraCalibration block;
    block.intrinsics = k(400, 500, 320.625f, 199.25f);
    // The skew term checks that the model inverts the full matrix, not just fx, fy, cx and cy.
    block.intrinsics(0, 1) = 2; // skew
    const auto model = kx::Sensor::cameraModelFromCalibration(block);
    // The principal point maps to the normalised origin.
    EXPECT_THAT((model * Eigen::Vector2f(320.625f, 199.25f)).eval(), IsNear(Eigen::Vector2f(0, 0), 1e-6f));
    // A normalised point is projected to pixels and then mapped back; it must return unchanged.
    const Eigen::Vector3f pixel = block.intrinsics * Eigen::Vector3f(0.25f, -0.5f, 1);
    EXPECT_THAT((model * pixel.head<2>()).eval(), IsNear(Eigen::Vector2f(0.25f, -0.5f), 1e-6f));
    // The bottom row (0, 0, 1) shows the model is affine, with no projective terms.
    EXPECT_EQ(model.matrix().row(2), Eigen::RowVector3f(0, 0, 1));
}

} // namespace
