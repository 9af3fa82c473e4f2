/*
 * Turns a device calibration into scene camera models. Intrinsics come from getCameraIntrinsics at
 * the requested size and distortion from the socket's coefficients. Placement comes from the
 * extrinsics from the camera to the rig socket, which is the stereo right camera or a fallback.
 * Rectified cameras take the right camera's intrinsics and no distortion, then turn that placement
 * by the rectification rotation.
 */
#include "CalibratedCamera.hpp"

#include <stdexcept>

namespace daisim {
namespace {

using dai::CameraBoardSocket;
using scene::CameraModel;
using scene::StereoPair;
using Rows = std::vector<std::vector<float>>;

// Reads only the top-left 3x3 block, so a 3x4 extrinsics matrix yields just its rotation. Fewer
// than three rows, or any of the first three rows shorter than three, throws
// std::invalid_argument.
cv::Matx33d matrix3(const Rows& rows)
{
    if (rows.size() < 3)
        throw std::invalid_argument("Calibration matrix has fewer than three rows");
    cv::Matx33d m;
    for (int r = 0; r < 3; ++r) {
        if (rows[r].size() < 3)
            throw std::invalid_argument("Calibration matrix has fewer than three columns");
        for (int c = 0; c < 3; ++c)
            m(r, c) = rows[r][c];
    }
    return m;
}

cv::Matx33d intrinsicsAt(const dai::CalibrationHandler& calibration, CameraBoardSocket socket, cv::Size size)
{
    return matrix3(calibration.getCameraIntrinsics(socket, size.width, size.height));
}

// The camera's place in the rig from the measured extrinsics: they describe the board as
// built, which is what the cameras really see.
void placeInRig(const dai::CalibrationHandler& calibration, CameraBoardSocket socket, CameraModel& camera)
{
    const CameraBoardSocket rig = rigSocket(calibration, socket);
    // The rig camera's own rotation and translation are left as the model had them.
    if (socket == rig)
        return;
    const Rows t = calibration.getCameraExtrinsics(socket, rig, false);
    camera.rotation = matrix3(t);
    // The fourth column of the extrinsics holds the translation in centimetres, scaled here to
    // millimetres: -7.5 cm becomes -75. at() throws if the column is missing.
    constexpr double millimetresPerCentimetre = 10.0;
    for (int r = 0; r < 3; ++r)
        camera.translation[r] = t.at(r).at(3) * millimetresPerCentimetre;
}

} // namespace

CameraBoardSocket rigSocket(const dai::CalibrationHandler& calibration, CameraBoardSocket fallback)
{
    const CameraBoardSocket right = calibration.getStereoRightCameraId();
    // AUTO means the calibration names no stereo right camera.
    return right == CameraBoardSocket::AUTO ? fallback : right;
}

CameraModel sensorCamera(const dai::CalibrationHandler& calibration, CameraBoardSocket socket, cv::Size size)
{
    CameraModel camera;
    camera.size = size;
    camera.intrinsics = intrinsicsAt(calibration, socket, size);
    for (float c : calibration.getDistortionCoefficients(socket))
        camera.distortion.push_back(c);
    placeInRig(calibration, socket, camera);
    return camera;
}

CameraModel rectifiedCamera(const dai::CalibrationHandler& calibration, CameraBoardSocket socket, cv::Size size)
{
    const CameraBoardSocket right = calibration.getStereoRightCameraId();
    const CameraBoardSocket left = calibration.getStereoLeftCameraId();
    // Throws on a device without a stereo pair and for any other socket, such as a colour camera
    // on CAM_A.
    if (right == CameraBoardSocket::AUTO || (socket != right && socket != left))
        throw std::invalid_argument("Only the stereo pair's cameras have rectified images");
    CameraModel camera;
    camera.size = size;
    // Both cameras of the pair use the right camera's intrinsics, so the two rectified images
    // share one pinhole model. No distortion is added.
    camera.intrinsics = intrinsicsAt(calibration, right, size);
    placeInRig(calibration, socket, camera);
    // The rectified frame is the camera's frame turned by R: a ray r of the camera is R r
    // there, so the rectified frame sits in the rig as rotation * R^T.
    const cv::Matx33d rectification = matrix3(socket == right ? calibration.getStereoRightRectificationRotation()
                                                              : calibration.getStereoLeftRectificationRotation());
    // For the right camera, which is the rig camera, placeInRig changes nothing, so only R^T is
    // applied to the model's initial rotation.
    camera.rotation = camera.rotation * rectification.t();
    return camera;
}

StereoPair stereoPair(const dai::CalibrationHandler& calibration, cv::Size size)
{
    // Left first, then right. Each call throws if its socket is not part of the stereo pair.
    return {rectifiedCamera(calibration, calibration.getStereoLeftCameraId(), size),
            rectifiedCamera(calibration, calibration.getStereoRightCameraId(), size)};
}

} // namespace daisim
