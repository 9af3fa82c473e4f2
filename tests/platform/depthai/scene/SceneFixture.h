// The OAK-D calibration and its stream cameras, for tests of the scene renderer.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <optional>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "depthai/device/CalibrationHandler.hpp"
#include "platform/depthai/src/sim/CalibratedCamera.hpp"
#include "platform/depthai/src/sim/Preset.hpp"
#include "platform/depthai/src/sim/scene/SceneRenderer.hpp"

namespace kx::test {

using dai::CameraBoardSocket;

inline dai::CalibrationHandler oakdCalibration()
{
    return dai::CalibrationHandler(daisim::preset("oakd").eeprom);
}

// Depth and the rectified image of the right camera.
inline daisim::scene::CameraModel rectifiedRight(cv::Size size = {1280, 800})
{
    return daisim::rectifiedCamera(oakdCalibration(), CameraBoardSocket::CAM_C, size);
}

// Colour video, and depth aligned to it.
inline daisim::scene::CameraModel colorCamera(cv::Size size = {1280, 720})
{
    return daisim::sensorCamera(oakdCalibration(), CameraBoardSocket::CAM_A, size);
}

// Where the ray (x, y, 1) from `origin` (world) meets a sphere first, as the ray's
// parameter, which is Z in the camera's frame; none when it misses.
inline std::optional<double> sphereZ(const cv::Vec3d& origin, const cv::Vec3d& ray, const cv::Vec3d& center,
                                     double radius)
{
    const cv::Vec3d oc = origin - center;
    const double a = ray.dot(ray), b = 2 * oc.dot(ray), c = oc.dot(oc) - radius * radius;
    const double disc = b * b - 4 * a * c;
    if (disc < 0)
        return std::nullopt;
    return (-b - std::sqrt(disc)) / (2 * a);
}

// The pixel where a point in the camera's frame shows, through the camera's lens model.
inline cv::Point2d project(const daisim::scene::CameraModel& camera, const cv::Vec3d& pointInCamera)
{
    std::vector<cv::Point3d> points{cv::Point3d(pointInCamera)};
    std::vector<cv::Point2d> pixels;
    cv::projectPoints(points, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), cv::Mat(camera.intrinsics),
                      camera.distortion, pixels);
    return pixels[0];
}

// A world point in a camera's frame, for a rig at rest.
inline cv::Vec3d inCamera(const daisim::scene::CameraModel& camera, const cv::Vec3d& world)
{
    return camera.rotation.t() * (world - camera.translation);
}

} // namespace kx::test
