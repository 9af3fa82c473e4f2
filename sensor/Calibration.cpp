#include "sensor/Calibration.h"

#include <exception>
#include <numbers>
#include <stdexcept>

#include <fmt/format.h>

#include "sensor/CalibrationMatrix.h"
#include "sensor/MissingCameras.h"

namespace kx::Sensor {
namespace {

// The pose assumed when the device cannot say where its IMU sits: the usual board mounting.
Eigen::Matrix4f imuFallback()
{
    Eigen::Matrix4f t = Eigen::Matrix4f::Identity();
    t.topLeftCorner<3, 3>() =
        Eigen::AngleAxisf(-std::numbers::pi_v<float> / 2, Eigen::Vector3f::UnitZ()).toRotationMatrix();
    return t;
}

// Accelerations in m/s2 become units of g, with Z reversed to match the camera's axes.
void scaleToGravity(Eigen::Matrix4f& t)
{
    const Eigen::Vector3f scale(1.0f / standardGravity, 1.0f / standardGravity, -1.0f / standardGravity);
    t.topLeftCorner<3, 3>() = t.topLeftCorner<3, 3>() * scale.asDiagonal();
}

// The library's centimetres become the driver's millimetres.
void toMillimetres(Eigen::Matrix4f& t) { t.topRightCorner<3, 1>() *= 10.0f; }

// The library would refuse a camera missing from the calibration in its own terms.
void requireData(const dai::EepromData& eeprom, dai::CameraBoardSocket socket, const CameraSockets& sockets)
{
    if (eeprom.cameraData.count(socket) != 0)
        return;
    const char* const name = socket == sockets.color ? "color" : socket == sockets.left ? "left" : "right";
    // Read whatever the outputs: a sensor opens only with the calibration of each camera.
    throw std::runtime_error(
        noCalibration(fmt::format("The sensor's calibration has no data for its \"{}\" camera", name), name));
}

Eigen::Matrix3f intrinsicsAt(const dai::CalibrationHandler& handler, dai::CameraBoardSocket socket,
                             kx::media::SizeBase<int> size)
{
    return toMatrix3(handler.getCameraIntrinsics(socket, size.width, size.height, dai::Point2f(0, 0),
                                                 dai::Point2f(0, 0), true));
}

} // namespace

Calibration& readCalibration(Calibration& calibration, const dai::CalibrationHandler& handler, AlignData align,
                             const CameraSockets& sockets, kx::media::SizeBase<int> depthSize,
                             kx::media::SizeBase<int> colorSize)
{
    Calibration read;
    const dai::EepromData eeprom = handler.getEepromData();
    const bool hasColor = sockets.color != dai::CameraBoardSocket::AUTO;
    const bool hasRight = sockets.right != dai::CameraBoardSocket::AUTO;
    const auto depthSocket = align == AlignData::color ? sockets.color : sockets.right;

    // A sensor without a stereo pair makes no depth unless aligned to colour: its depth
    // block stays reset.
    if (depthSocket != dai::CameraBoardSocket::AUTO) {
        requireData(eeprom, depthSocket, sockets);
        read.depth.intrinsics = intrinsicsAt(handler, depthSocket, depthSize);
    }
    if (hasColor) {
        requireData(eeprom, sockets.color, sockets);
        read.color.intrinsics = intrinsicsAt(handler, sockets.color, colorSize);
    }

    if (align != AlignData::color && hasColor && hasRight) {
        read.depth.fromOther = toMatrix4(handler.getCameraExtrinsics(sockets.right, sockets.color, true));
        read.color.toOther = toMatrix4(handler.getCameraExtrinsics(sockets.color, sockets.right, true));
    }

    try {
        read.imu.fromOther =
            hasColor ? toMatrix4(handler.getImuToCameraExtrinsics(sockets.color, true)) : imuFallback();
        read.imu.toOther = toMatrix4(handler.getImuToCameraExtrinsics(sockets.right, true));
    } catch (const std::exception&) {
        // Many boards carry no IMU calibration; gravity then assumes the usual mounting.
        read.imu.fromOther = imuFallback();
        read.imu.toOther = imuFallback();
    }
    scaleToGravity(read.imu.fromOther);
    scaleToGravity(read.imu.toOther);

    for (Eigen::Matrix4f* t : {&read.depth.fromOther, &read.color.toOther, &read.imu.toOther, &read.imu.fromOther})
        toMillimetres(*t);

    read.depth.width = depthSize.width;
    read.depth.height = depthSize.height;
    read.depth.align = align;
    read.imu.align = align;
    if (hasColor) {
        read.color.width = colorSize.width;
        read.color.height = colorSize.height;
        if (colorSize.width != 0 || colorSize.height != 0)
            read.color.distortion = handler.getDistortionCoefficients(sockets.color);
        read.color.align = align;
    }

    calibration = std::move(read);
    return calibration;
}

Eigen::Transform<float, 2, Eigen::Affine> cameraModelFromCalibration(const CameraCalibration& block)
{
    const Eigen::Matrix2f inverse = block.intrinsics.topLeftCorner<2, 2>().inverse();
    Eigen::Transform<float, 2, Eigen::Affine> model = Eigen::Transform<float, 2, Eigen::Affine>::Identity();
    model.linear() = inverse;
    model.translation() = -inverse * block.intrinsics.topRightCorner<2, 1>();
    return model;
}

} // namespace kx::Sensor
