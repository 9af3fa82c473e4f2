/*
 * Answers calibration queries from one EepromData held by value: per-camera intrinsics,
 * distortion, lens position, and the rigid transforms between cameras and from the IMU. A camera's
 * extrinsics record may link it to another camera. A transform query follows both cameras' links
 * to the camera each chain ends at, composes 4x4 Eigen transforms on the way, and relates the two
 * chains through that shared end. The IMU record links to one camera and joins the same chains.
 * Matrices come back as nested float vectors, one inner vector per row, and asking about a socket
 * that has no camera data throws std::out_of_range.
 */
#include "depthai/device/CalibrationHandler.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <Eigen/Dense>

namespace dai {
namespace {

using Matrix = std::vector<std::vector<float>>;

// Every per-camera query goes through here, so an unknown socket throws out_of_range with the
// socket's number instead of returning default data.
const CameraInfo& cameraInfo(const EepromData& eeprom, CameraBoardSocket socket)
{
    auto found = eeprom.cameraData.find(socket);
    if (found == eeprom.cameraData.end())
        throw std::out_of_range("There is no camera data for socket " +
                                std::to_string(static_cast<int>(socket)));
    return found->second;
}

// Exact comparison, so only a translation of exactly 0, 0, 0 counts as zero.
bool isZero(const Point3f& p) { return p.x == 0 && p.y == 0 && p.z == 0; }

// A record counts as a link only when it names a target socket other than AUTO and its rotation
// has three rows; any other camera is treated as the end of its chain. Row lengths are checked
// later, in toTransform.
bool hasLink(const Extrinsics& e)
{
    return e.toCameraSocket != CameraBoardSocket::AUTO && e.rotationMatrix.size() == 3;
}

// The rigid transform one extrinsics record stands for.
Eigen::Matrix4d toTransform(const Extrinsics& e, bool useSpecTranslation)
{
    // The spec translation is rejected only when the caller asks for it, so a record without one
    // still serves the measured translation.
    if (useSpecTranslation && isZero(e.specTranslation))
        throw std::runtime_error("Cannot use useSpecTranslation argument since specTranslation has {0, 0, 0}");
    // Starting from the identity leaves the bottom row as 0 0 0 1, so the result composes and
    // inverts as a rigid transform.
    Eigen::Matrix4d t = Eigen::Matrix4d::Identity();
    for (int r = 0; r < 3; ++r) {
        if (e.rotationMatrix[r].size() != 3)
            throw std::runtime_error("Extrinsic rotation is not a 3x3 matrix");
        for (int c = 0; c < 3; ++c)
            t(r, c) = e.rotationMatrix[r][c];
    }
    // The chosen translation fills the last column; the rotation is the same either way.
    const Point3f& p = useSpecTranslation ? e.specTranslation : e.translation;
    t(0, 3) = p.x;
    t(1, 3) = p.y;
    t(2, 3) = p.z;
    return t;
}

// toRoot maps coordinates in the starting camera's frame into the frame of root, the camera the
// chain ends at; for an unlinked camera it stays the identity with root equal to the camera
// itself.
struct Chain {
    Eigen::Matrix4d toRoot = Eigen::Matrix4d::Identity();
    CameraBoardSocket root = CameraBoardSocket::AUTO;
};

// Follows a camera's links to the camera they end at, composing the transforms.
Chain chainToRoot(const EepromData& eeprom, CameraBoardSocket socket, bool useSpecTranslation)
{
    Chain chain;
    chain.root = socket;
    // The loop can run cameraData.size() + 1 times. A chain without a loop reaches each camera at
    // most once, so n cameras need at most n passes, and running out of passes means the links
    // loop. For example, A to B to C takes three passes out of a possible four. A link to a socket
    // with no data throws from cameraInfo.
    for (std::size_t steps = 0; steps <= eeprom.cameraData.size(); ++steps) {
        const Extrinsics& e = cameraInfo(eeprom, chain.root).extrinsics;
        if (!hasLink(e))
            return chain;
        // The new link is multiplied on the left, so it applies after the ones already collected.
        // A to B, then B to C, gives T_BC * T_AB, which maps A's frame into C's.
        chain.toRoot = toTransform(e, useSpecTranslation) * chain.toRoot;
        chain.root = e.toCameraSocket;
    }
    throw std::runtime_error("Extrinsic links of the calibration form a loop");
}

Eigen::Matrix4d extrinsics(const EepromData& eeprom, CameraBoardSocket src, CameraBoardSocket dst,
                           bool useSpecTranslation)
{
    const Chain from = chainToRoot(eeprom, src, useSpecTranslation);
    const Chain to = chainToRoot(eeprom, dst, useSpecTranslation);
    // Two cameras are connected only if their chains end at the same camera.
    if (from.root != to.root)
        throw std::runtime_error("Extrinsic connection between the requested cameraId's doesn't exist");
    // from.toRoot takes src into the root frame and the inverse of to.toRoot takes the root into
    // dst, so the product maps src into dst. When src equals dst the result is the identity.
    return to.toRoot.inverse() * from.toRoot;
}

// Narrows each element to float and lays out four rows of four.
Matrix toRows(const Eigen::Matrix4d& t)
{
    Matrix rows(4, std::vector<float>(4));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            rows[r][c] = static_cast<float>(t(r, c));
    return rows;
}

// The IMU's own record maps the IMU frame into the camera it links to, and the camera-to-camera
// extrinsics then carry that into the requested camera.
Eigen::Matrix4d imuToCamera(const EepromData& eeprom, CameraBoardSocket camera, bool useSpecTranslation)
{
    const Extrinsics& imu = eeprom.imuExtrinsics;
    if (!hasLink(imu))
        throw std::runtime_error("IMU calibration data is not available on device yet.");
    return extrinsics(eeprom, imu.toCameraSocket, camera, useSpecTranslation) * toTransform(imu, useSpecTranslation);
}

} // namespace

// The EEPROM data is moved in and kept for the handler's lifetime. Every query reads it and none
// modifies it.
CalibrationHandler::CalibrationHandler(EepromData eepromData) : eeprom_(std::move(eepromData)) {}

// Relies on the nlohmann json conversions of EepromData; fromJson uses the reverse conversion.
nlohmann::json CalibrationHandler::eepromToJson() const { return eeprom_; }

CalibrationHandler CalibrationHandler::fromJson(const nlohmann::json& eepromData)
{
    return CalibrationHandler(eepromData.get<EepromData>());
}

// Proceeds in three steps: fill in a missing output dimension, scale for the resize, then shift
// for the crop. All three work on a copy of the stored matrix.
Matrix CalibrationHandler::getCameraIntrinsics(CameraBoardSocket cameraId, int resizeWidth, int resizeHeight,
                                               Point2f topLeftPixelId, Point2f bottomRightPixelId,
                                               bool keepAspectRatio) const
{
    const CameraInfo& camera = cameraInfo(eeprom_, cameraId);
    Matrix k = camera.intrinsicMatrix;
    const float width = camera.width;
    const float height = camera.height;
    // A lone -1 is filled in from the calibrated aspect ratio and truncated. For example, 1280x800
    // with resizeHeight 400 gives resizeWidth 1280 * 400 / 800 = 640. After these two lines, both
    // dimensions are -1 or neither is.
    if (resizeWidth == -1 && resizeHeight != -1)
        resizeWidth = static_cast<int>(width * resizeHeight / height);
    if (resizeHeight == -1 && resizeWidth != -1)
        resizeHeight = static_cast<int>(height * resizeWidth / width);

    // A malformed matrix is handed back as it is, scaled where it has the elements.
    auto at = [&k](std::size_t r, std::size_t c) -> float* { return r < k.size() && c < k[r].size() ? &k[r][c] : nullptr; };
    auto scale = [&](std::size_t r, std::size_t c, float s, float shift) {
        if (float* v = at(r, c))
            *v = *v * s + shift;
    };

    // With both dimensions at -1, the matrix is left unscaled.
    if (resizeWidth != -1) {
        const float sx = resizeWidth / width;
        const float sy = resizeHeight / height;
        float scaleX = sx;
        float scaleY = sy;
        // Keeping the aspect ratio uses one scale for both axes. In the letterbox case, the
        // smaller scale fits the whole image and pads it. Otherwise the larger scale covers the
        // output, and the offsets below turn negative, cropping the overflow. Example: 1920x1080
        // (ratio 1.778) to 640x480 (ratio 1.333) takes the letterbox branch, with sx 0.333 and sy
        // 0.444, so both scales become 0.333.
        if (keepAspectRatio) {
            const float targetRatio = static_cast<float>(resizeWidth) / resizeHeight;
            const float calibratedRatio = width / height;
            const bool letterbox = targetRatio <= 1.34f && calibratedRatio > 1.5f && calibratedRatio <= 1.778f;
            scaleX = scaleY = letterbox ? std::min(sx, sy) : std::max(sx, sy);
        }
        // The scaled image is centred on the output: cropped when larger, padded when smaller.
        scale(0, 0, scaleX, 0);
        scale(0, 1, scaleX, 0);
        scale(0, 2, scaleX, (resizeWidth - width * scaleX) / 2);
        scale(1, 1, scaleY, 0);
        scale(1, 2, scaleY, (resizeHeight - height * scaleY) / 2);
    }

    // A crop is applied only when some corner coordinate is nonzero, so a crop whose top-left
    // corner is at 0, 0 still needs a nonzero bottom-right corner.
    const bool cropped = topLeftPixelId.x != 0 || topLeftPixelId.y != 0 || bottomRightPixelId.x != 0 ||
                         bottomRightPixelId.y != 0;
    if (cropped) {
        const float outWidth = resizeWidth == -1 ? width : static_cast<float>(resizeWidth);
        const float outHeight = resizeHeight == -1 ? height : static_cast<float>(resizeHeight);
        // The corners are checked against the resized size when there is one, not the calibrated
        // size.
        if (topLeftPixelId.x < 0 || topLeftPixelId.y < 0 || bottomRightPixelId.x <= topLeftPixelId.x ||
            bottomRightPixelId.y <= topLeftPixelId.y || bottomRightPixelId.x > outWidth ||
            bottomRightPixelId.y > outHeight)
            throw std::invalid_argument("Invalid crop of the camera intrinsics");
        // Cropping only moves the principal point by the top-left corner; the focal lengths stay
        // the same, and the bottom-right corner matters only for the check above.
        scale(0, 2, 1, -topLeftPixelId.x);
        scale(1, 2, 1, -topLeftPixelId.y);
    }
    return k;
}

// The stored matrix, unscaled, together with the calibrated width and height it belongs to.
std::tuple<Matrix, int, int> CalibrationHandler::getDefaultIntrinsics(CameraBoardSocket cameraId) const
{
    const CameraInfo& camera = cameraInfo(eeprom_, cameraId);
    return {camera.intrinsicMatrix, camera.width, camera.height};
}

// A direct lookup; it throws if the socket has no camera data.
std::vector<float> CalibrationHandler::getDistortionCoefficients(CameraBoardSocket cameraId) const
{
    return cameraInfo(eeprom_, cameraId).distortionCoeff;
}

std::uint8_t CalibrationHandler::getLensPosition(CameraBoardSocket cameraId) const
{
    return cameraInfo(eeprom_, cameraId).lensPosition;
}

Matrix CalibrationHandler::getCameraExtrinsics(CameraBoardSocket srcCamera, CameraBoardSocket dstCamera,
                                               bool useSpecTranslation) const
{
    return toRows(extrinsics(eeprom_, srcCamera, dstCamera, useSpecTranslation));
}

std::vector<float> CalibrationHandler::getCameraTranslationVector(CameraBoardSocket srcCamera,
                                                                  CameraBoardSocket dstCamera,
                                                                  bool useSpecTranslation) const
{
    // Only the translation column of the src-to-dst transform is returned; the rotation is
    // dropped.
    const Eigen::Matrix4d t = extrinsics(eeprom_, srcCamera, dstCamera, useSpecTranslation);
    return {static_cast<float>(t(0, 3)), static_cast<float>(t(1, 3)), static_cast<float>(t(2, 3))};
}

float CalibrationHandler::getBaselineDistance(CameraBoardSocket cam1, CameraBoardSocket cam2,
                                              bool useSpecTranslation) const
{
    // The length of the src-to-dst translation. Swapping cam1 and cam2 gives the same value when
    // the stored rotations are orthonormal.
    const Eigen::Matrix4d t = extrinsics(eeprom_, cam1, cam2, useSpecTranslation);
    return static_cast<float>(t.block<3, 1>(0, 3).norm());
}

Matrix CalibrationHandler::getImuToCameraExtrinsics(CameraBoardSocket cameraId, bool useSpecTranslation) const
{
    return toRows(imuToCamera(eeprom_, cameraId, useSpecTranslation));
}

Matrix CalibrationHandler::getCameraToImuExtrinsics(CameraBoardSocket cameraId, bool useSpecTranslation) const
{
    // The camera-to-IMU transform is the inverse of the IMU-to-camera one, computed in double
    // before narrowing to float.
    return toRows(imuToCamera(eeprom_, cameraId, useSpecTranslation).inverse());
}

// This and the three getters below return the stereo rectification fields exactly as stored, with
// no lookup that could throw.
Matrix CalibrationHandler::getStereoLeftRectificationRotation() const
{
    return eeprom_.stereoRectificationData.rectifiedRotationLeft;
}

Matrix CalibrationHandler::getStereoRightRectificationRotation() const
{
    return eeprom_.stereoRectificationData.rectifiedRotationRight;
}

CameraBoardSocket CalibrationHandler::getStereoLeftCameraId() const
{
    return eeprom_.stereoRectificationData.leftCameraSocket;
}

CameraBoardSocket CalibrationHandler::getStereoRightCameraId() const
{
    return eeprom_.stereoRectificationData.rightCameraSocket;
}

} // namespace dai
