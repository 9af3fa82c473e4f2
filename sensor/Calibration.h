// The factory calibration as the driver keeps it: three camera blocks, translations in
// millimetres, read once per start.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "depthai/device/CalibrationHandler.hpp"
#include "media/SizeBase.h"
#include "sensor/CameraSockets.h"
#include "sensor/SensorTypes.h"

namespace kx::Sensor {

// One camera (or the inertial sensor). A fresh block is reset: intrinsics zero but for the
// last row (0, 0, 1), both transforms identity, no distortion, size 0x0, alignment off.
struct CameraCalibration {
    // fx, skew, cx / 0, fy, cy / 0, 0, 1 at width x height.
    Eigen::Matrix3f intrinsics = resetIntrinsics();
    // Rigid transforms, translation (mm) in the last column; what they connect depends on the block.
    Eigen::Matrix4f toOther = Eigen::Matrix4f::Identity();
    Eigen::Matrix4f fromOther = Eigen::Matrix4f::Identity();
    std::vector<float> distortion;
    std::int32_t width = 0;
    std::int32_t height = 0;
    AlignData align = AlignData::off;

    static Eigen::Matrix3f resetIntrinsics()
    {
        Eigen::Matrix3f k = Eigen::Matrix3f::Zero();
        k(2, 2) = 1.0f;
        return k;
    }
};

// depth: the camera the depth image is in (the right camera, or the colour camera when
//        aligned to colour); fromOther takes right-camera points to the colour camera.
// color: the colour camera; toOther takes its points to the right camera.
// imu:   toOther is IMU -> right camera, fromOther IMU -> colour camera, both with their
//        rotation's columns scaled by (1/g, 1/g, -1/g) so accelerations come out in g.
struct Calibration {
    CameraCalibration depth;
    CameraCalibration color;
    CameraCalibration imu;
};

// Standard gravity, m/s2.
inline constexpr float standardGravity = 9.80665f;

// Reads `handler` for `align` into `calibration` (replaced whole, and only when every read
// succeeds); returns it. A colour socket of AUTO (no colour camera) leaves the colour block
// reset and the colour transforms identity, with IMU -> colour taken as the fallback pose; a
// depth socket of AUTO (no stereo pair, not aligned to colour) leaves the depth block's
// intrinsics and the colour transforms so too. A camera the calibration has no data for:
// std::runtime_error "The sensor's calibration has no data for its "NAME" camera; ..." with
// the outputs that need it. Malformed matrices: std::invalid_argument "Input size does not
// match the specified matrix dimensions"; the library's own errors pass through.
Calibration& readCalibration(Calibration& calibration, const dai::CalibrationHandler& handler, AlignData align,
                             const CameraSockets& sockets, kx::media::SizeBase<int> depthSize,
                             kx::media::SizeBase<int> colorSize);

// The inverse of the block's intrinsics as a map from pixels to normalised image coordinates.
Eigen::Transform<float, 2, Eigen::Affine> cameraModelFromCalibration(const CameraCalibration& block);

} // namespace kx::Sensor
