// Camera models read from a device's calibration: intrinsics as the driver reads them,
// and each camera's place in the rig in millimetres, measured rather than designed.
#include <gtest/gtest.h>

#include "SceneFixture.h"
#include "platform/depthai/src/sim/scene/Rotation.hpp"

namespace kx::test {
namespace {

using daisim::scene::aboutX;
using daisim::scene::aboutY;
using daisim::scene::CameraModel;

// This is the largest absolute element difference between two matrices, the infinity norm of a -
// b, and it is compared with a 1e-6 tolerance for rotations.
double distance(const cv::Matx33d& a, const cv::Matx33d& b)
{
    return cv::norm(a - b, cv::NORM_INF);
}

// Describes one camera built from the calibration. name becomes the test's suffix and make builds
// the model. The other fields are the expected translation in millimetres, the rotation, and
// whether the model keeps lens distortion.
struct PlaceCase {
    std::string name;
    std::function<CameraModel(const dai::CalibrationHandler&)> make;
    cv::Vec3d translation;
    cv::Matx33d rotation;
    bool distorted;
};

class CameraPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(CameraPlace, FollowsTheMeasuredCalibration)
{
    const PlaceCase& c = GetParam();
    const CameraModel camera = c.make(oakdCalibration());
    // Translation is compared by the Euclidean norm of the difference, within 1e-3 mm.
    EXPECT_LT(cv::norm(camera.translation - c.translation), 1e-3) << camera.translation;
    EXPECT_LT(distance(camera.rotation, c.rotation), 1e-6);
    EXPECT_EQ(camera.distorted(), c.distorted);
}

// The right camera (CAM_C) is the rig's origin with identity rotation. Left and colour sit at
// negative x with small rotations from aboutY and aboutX. Only the rectified model loses both its
// rotation and its distortion.
INSTANTIATE_TEST_SUITE_P(
    Oakd, CameraPlace,
    ::testing::Values(
        PlaceCase{"right", [](const auto& c) { return daisim::sensorCamera(c, CameraBoardSocket::CAM_C, {1280, 800}); },
                  {0, 0, 0}, cv::Matx33d::eye(), true},
        PlaceCase{"left", [](const auto& c) { return daisim::sensorCamera(c, CameraBoardSocket::CAM_B, {1280, 800}); },
                  {-74.8, 0, 0}, aboutY(0.25), true},
        // Rectified, the left camera looks exactly along the right one.
        PlaceCase{"rectifiedLeft",
                  [](const auto& c) { return daisim::rectifiedCamera(c, CameraBoardSocket::CAM_B, {1280, 800}); },
                  {-74.8, 0, 0}, cv::Matx33d::eye(), false},
        PlaceCase{"color", [](const auto& c) { return daisim::sensorCamera(c, CameraBoardSocket::CAM_A, {1920, 1080}); },
                  {-37.3, 0, 0}, aboutX(0.4) * aboutY(0.2), true}),
    [](const auto& info) { return info.param.name; });

TEST(CameraIntrinsics, AreTheCalibrationsAtTheStreamSize)
{
    const auto calibration = oakdCalibration();
    // A rectified left image has the right camera's intrinsics, as the depth engine makes it.
    const CameraModel left = daisim::rectifiedCamera(calibration, CameraBoardSocket::CAM_B, {640, 400});
    // CAM_C intrinsics are requested at the same 640x400 size, so the rectified left model can be
    // compared with them element by element.
    const auto right = calibration.getCameraIntrinsics(CameraBoardSocket::CAM_C, 640, 400);
    const CameraModel color = colorCamera({1280, 720});
    const auto colorK = calibration.getCameraIntrinsics(CameraBoardSocket::CAM_A, 1280, 720);
    // The test uses exact equality, not a tolerance: each model must carry the calibration's
    // matrix unchanged at that size.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(left.intrinsics(r, c), right[r][c]);
            EXPECT_EQ(color.intrinsics(r, c), colorK[r][c]);
        }
    // The colour model keeps all 14 distortion coefficients.
    EXPECT_EQ(color.distortion.size(), 14u);
}

TEST(CameraModels, OfADeviceWithoutAStereoPairSitAtTheRigsOrigin)
{
    // This calibration comes from the preset named oak1, used here as a device with no stereo
    // pair.
    const dai::CalibrationHandler calibration(daisim::preset("oak1").eeprom);
    const CameraModel color = daisim::sensorCamera(calibration, CameraBoardSocket::CAM_A, {1920, 1080});
    // With no stereo pair, the colour camera gets zero translation and identity rotation.
    EXPECT_EQ(color.translation, cv::Vec3d(0, 0, 0));
    EXPECT_EQ(color.rotation, cv::Matx33d::eye());
    // CAM_A cannot be rectified, either on this calibration or on the stereo one below, and both
    // attempts throw std::invalid_argument.
    EXPECT_THROW(daisim::rectifiedCamera(calibration, CameraBoardSocket::CAM_A, {1920, 1080}),
                 std::invalid_argument);
    EXPECT_THROW(daisim::rectifiedCamera(oakdCalibration(), CameraBoardSocket::CAM_A, {1920, 1080}),
                 std::invalid_argument);
}

} // namespace
} // namespace kx::test
