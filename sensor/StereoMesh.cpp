/*
 * Builds the left and right rectification meshes that are sent to the device from its stored
 * calibration. Each socket's intrinsics at the requested size, its stereo rectification rotation
 * and its distortion coefficients go to OpenCV, which computes full-size float undistort-rectify
 * maps; both maps target the right camera's intrinsics. The maps are then sampled every
 * stereoMeshStep pixels in both directions, and each sample's (y, x) source position is appended
 * as raw float bytes. Rows of an odd-width image get two zero floats of padding.
 */
#include "sensor/StereoMesh.h"

#include <bit>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <opencv2/calib3d.hpp>

#include "sensor/CalibrationMatrix.h"

namespace kx::Sensor {
namespace {

// The floats are memcpy'd byte for byte, so the host's byte order becomes the order the device
// receives; a big-endian host fails to compile here instead.
static_assert(std::endian::native == std::endian::little, "the device reads the mesh as little-endian floats");

// Converts element by element into a new 3x3 CV_32F matrix, since Eigen and OpenCV share no
// storage type.
cv::Mat toMat(const Eigen::Matrix3f& m)
{
    cv::Mat out(3, 3, CV_32F);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.at<float>(r, c) = m(r, c);
    return out;
}

struct Maps {
    cv::Mat x;
    cv::Mat y;
};

// CV_32FC1 yields two separate float maps of `size`: x holds each destination pixel's source
// column and y its source row.
Maps undistortRectify(const cv::Mat& camera, const std::vector<float>& distortion, const cv::Mat& rotation,
                      const cv::Mat& newCamera, cv::Size size)
{
    Maps maps;
    cv::initUndistortRectifyMap(camera, distortion, rotation, newCamera, size, CV_32FC1, maps.x, maps.y);
    return maps;
}

// Grows the buffer by four bytes and copies the float's bytes in native order onto the end.
void append(std::vector<std::uint8_t>& bytes, float value)
{
    const auto at = bytes.size();
    bytes.resize(at + sizeof value);
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

} // namespace

StereoMesh stereoMesh(const dai::CalibrationHandler& handler, const CameraSockets& sockets, int width, int height)
{
    // Checked before any calibration lookup; a zero or negative size would leave the maps empty
    // and every at() below out of range.
    if (width < 1 || height < 1)
        throw std::invalid_argument(fmt::format("Invalid resolution depth {}x{}", width, height));
    const cv::Size size(width, height);
    const cv::Mat leftCamera = toMat(toMatrix3(handler.getCameraIntrinsics(sockets.left, width, height)));
    const cv::Mat rightCamera = toMat(toMatrix3(handler.getCameraIntrinsics(sockets.right, width, height)));
    const cv::Mat leftRotation = toMat(toMatrix3(handler.getStereoLeftRectificationRotation()));
    const cv::Mat rightRotation = toMat(toMatrix3(handler.getStereoRightRectificationRotation()));

    // Passing rightCamera as the new camera matrix puts both rectified images into the right
    // camera's intrinsics.
    const Maps left = undistortRectify(leftCamera, handler.getDistortionCoefficients(sockets.left), leftRotation,
                                       rightCamera, size);
    const Maps right = undistortRectify(rightCamera, handler.getDistortionCoefficients(sockets.right),
                                        rightRotation, rightCamera, size);

    StereoMesh mesh;
    // Example: height 400 gives 400/16+1 = 26 rows (y = 0, 16, …, 400); width 640 gives 41
    // samples, so 82 floats per row. Both counts only size the reservation.
    const std::size_t rows = static_cast<std::size_t>(height / stereoMeshStep + 1);
    const std::size_t floatsPerRow = 2 * static_cast<std::size_t>(width / stereoMeshStep + 1) + (width % 2 ? 2 : 0);
    mesh.left.reserve(rows * floatsPerRow * sizeof(float));
    mesh.right.reserve(rows * floatsPerRow * sizeof(float));
    for (int y = 0; y <= height; y += stereoMeshStep) {
        // y reaches height only when height is a multiple of the step, and that row is one past
        // the map, so it reads row height-1 instead (400 → 399).
        const int row = y == height ? height - 1 : y;
        for (int x = 0; x <= width; x += stereoMeshStep) {
            const int column = x == width ? width - 1 : x;
            // Each sample is written y first, then x, in both lists.
            append(mesh.left, left.y.at<float>(row, column));
            append(mesh.left, left.x.at<float>(row, column));
            append(mesh.right, right.y.at<float>(row, column));
            append(mesh.right, right.x.at<float>(row, column));
        }
        // The device reads rows of an even float count.
        if (width % 2 != 0) {
            // Both lists get the same two zeros, so their rows stay the same length, matching the
            // padding counted in floatsPerRow.
            for (auto* list : {&mesh.left, &mesh.right}) {
                append(*list, 0.0f);
                append(*list, 0.0f);
            }
        }
    }
    return mesh;
}

} // namespace kx::Sensor
