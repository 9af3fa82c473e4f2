/*
 * Builds the EepromData of a simulated device from its list of cameras. Each camera gets
 * intrinsics derived from its first listed mode, fixed distortion and a horizontal field of view.
 * CAM_B, and a CAM_A named "color", get extrinsics to CAM_C. A CAM_B camera turns on the stereo
 * rectification data and, when asked, the IMU extrinsics. withoutDistortion returns a copy with
 * every coefficient zeroed.
 */
#include "CalibrationModel.hpp"

#include <cmath>

#include <Eigen/Geometry>

namespace daisim {
namespace {

using dai::CameraBoardSocket;

constexpr double degrees = M_PI / 180.0;
// Added to the spec x to give the measured translation, so a spec of -7.5 is measured as -7.48.
constexpr float measuredOffsetX = 0.02f;

std::vector<std::vector<float>> rows(const Eigen::Matrix3d& m)
{
    std::vector<std::vector<float>> r(3, std::vector<float>(3));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = static_cast<float>(m(i, j));
    return r;
}

// The product Rz * Rx * Ry turns a vector about Y first, then X, then Z. The IMU's rotation(2, 0,
// -90) is therefore Rz(-90) Rx(2).
Eigen::Matrix3d rotation(double xDegrees, double yDegrees, double zDegrees)
{
    return (Eigen::AngleAxisd(zDegrees * degrees, Eigen::Vector3d::UnitZ()) *
            Eigen::AngleAxisd(xDegrees * degrees, Eigen::Vector3d::UnitX()) *
            Eigen::AngleAxisd(yDegrees * degrees, Eigen::Vector3d::UnitY()))
        .toRotationMatrix();
}

dai::Extrinsics link(const Eigen::Matrix3d& r, dai::Point3f spec, CameraBoardSocket to)
{
    dai::Extrinsics e;
    e.rotationMatrix = rows(r);
    e.specTranslation = spec;
    e.translation = {spec.x + measuredOffsetX, spec.y, spec.z};
    e.toCameraSocket = to;
    return e;
}

std::vector<float> distortion(float k1, float k2, float p1, float p2)
{
    // Fourteen entries, the longest OpenCV distortion model; only k1, k2, p1 and p2 are non-zero.
    std::vector<float> d(14, 0.0f);
    d[0] = k1;
    d[1] = k2;
    d[2] = p1;
    d[3] = p2;
    return d;
}

// Intrinsics of a camera calibrated at its first listed mode.
dai::CameraInfo camera(const dai::CameraFeatures& features)
{
    dai::CameraInfo info;
    // at(0) throws std::out_of_range for a camera that lists no modes.
    const int width = features.configs.at(0).width;
    const int height = features.configs.at(0).height;
    info.width = static_cast<std::uint16_t>(width);
    info.height = static_cast<std::uint16_t>(height);
    const bool color = !features.supportedTypes.empty() && features.supportedTypes[0] == dai::CameraSensorType::COLOR;
    const bool left = features.socket == CameraBoardSocket::CAM_B;
    // Focal lengths of the reference sizes (1500 px at 1920 wide, 800 px at 1280 wide).
    const double f = (color ? 1500.0 / 1920.0 : 800.0 / 1280.0) * width + (left ? 1.0 : 0.0);
    // A right mono camera at 1280x800 has its centre at (641.25, 398.5); a left one at (638.75,
    // 401.5).
    const double cx = width / 2.0 + (color ? 3.5 : left ? -1.25 : 1.25);
    const double cy = height / 2.0 + (color ? -1.75 : left ? 1.5 : -1.5);
    info.intrinsicMatrix = {{static_cast<float>(f), 0.0f, static_cast<float>(cx)},
                            {0.0f, static_cast<float>(f), static_cast<float>(cy)},
                            {0.0f, 0.0f, 1.0f}};
    info.distortionCoeff = color ? distortion(-0.08f, 0.02f, 0.001f, -0.0005f) : distortion(-0.02f, 0, 0, 0);
    info.lensPosition = features.hasAutofocus ? 135 : 0;
    // Inverts the pinhole relation. The right mono camera has 1280 / (2 * 800) = 0.8, atan gives
    // 38.66 degrees, and the field of view is 77.32 degrees.
    info.specHfovDeg = static_cast<float>(2.0 * std::atan(width / (2.0 * f)) / degrees);
    return info;
}

} // namespace

dai::EepromData calibrationModel(const std::string& productName, const std::vector<dai::CameraFeatures>& cameras,
                                 bool withImu)
{
    dai::EepromData eeprom;
    eeprom.productName = productName;
    eeprom.boardName = productName;
    eeprom.boardRev = "R1M0E1";
    eeprom.batchTime = 1700000000;
    // Set only when a CAM_B camera is in the list; without one, every link below is cleared.
    bool stereo = false;
    for (const auto& features : cameras) {
        dai::CameraInfo info = camera(features);
        switch (features.socket) {
        case CameraBoardSocket::CAM_A:
            // A CAM_A camera with any other name keeps the empty extrinsics of a fresh CameraInfo.
            if (features.name == "color")
                info.extrinsics = link(rotation(0.4, 0.2, 0), {-3.75f, 0, 0}, CameraBoardSocket::CAM_C);
            break;
        case CameraBoardSocket::CAM_B:
            info.extrinsics = link(rotation(0, 0.25, 0), {-7.5f, 0, 0}, CameraBoardSocket::CAM_C);
            stereo = true;
            break;
        default:
            break;
        }
        // Keyed by socket, so a later camera on the same socket replaces an earlier one.
        eeprom.cameraData[features.socket] = info;
    }
    // A colour camera alone has nothing to link to.
    if (!stereo)
        for (auto& [socket, info] : eeprom.cameraData)
            info.extrinsics = {};
    if (stereo) {
        const auto& left = eeprom.cameraData.at(CameraBoardSocket::CAM_B).extrinsics;
        // The left rectification equals the left camera's own turn and the right one is the
        // identity. Rectifying therefore undoes exactly the left camera's rotation and leaves the
        // right camera's as it is.
        eeprom.stereoRectificationData.rectifiedRotationLeft = left.rotationMatrix;
        eeprom.stereoRectificationData.rectifiedRotationRight = rows(Eigen::Matrix3d::Identity());
        eeprom.stereoRectificationData.leftCameraSocket = CameraBoardSocket::CAM_B;
        eeprom.stereoRectificationData.rightCameraSocket = CameraBoardSocket::CAM_C;
    }
    if (withImu && stereo)
        eeprom.imuExtrinsics = link(rotation(2.0, 0, -90.0), {-1.2f, 0.8f, 0.3f}, CameraBoardSocket::CAM_C);
    return eeprom;
}

// Takes the data by value and returns the changed copy; the caller's data is untouched.
dai::EepromData withoutDistortion(dai::EepromData eeprom)
{
    for (auto& [socket, info] : eeprom.cameraData)
        std::fill(info.distortionCoeff.begin(), info.distortionCoeff.end(), 0.0f);
    return eeprom;
}

} // namespace daisim
