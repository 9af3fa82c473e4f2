#include "sensor/UndistortMaps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <optional>
#include <stdexcept>

#include <opencv2/calib3d.hpp>

namespace kx::Sensor {
namespace {

struct MapPair {
    cv::UMat map1;
    cv::UMat map2;
};

cv::Matx33d toMatx(const Eigen::Matrix3f& m)
{
    cv::Matx33d out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out(r, c) = m(r, c);
    return out;
}

template <class Range>
bool finite(const Range& values)
{
    return std::all_of(std::begin(values), std::end(values), [](auto v) { return std::isfinite(v); });
}

bool usable(const cv::Matx33d& camera) { return finite(camera.val) && camera(0, 0) != 0.0 && camera(1, 1) != 0.0; }

// A singular or non-finite camera, or a block without a size, comes back from OpenCV as a zero
// or NaN matrix rather than an error; maps built from it would be meaningless.
void checkUsable(bool usable)
{
    if (!usable)
        throw std::invalid_argument("Invalid calibration for undistortion");
}

MapPair buildPair(const CameraCalibration& block, double scale, bool flip)
{
    const cv::Matx33d newCamera = undistortedCameraMatrix(block, scale);
    // Negating the first row of the rectification mirrors the remapped image about the
    // principal point.
    const cv::Matx33f rotation(flip ? -1.0f : 1.0f, 0, 0, 0, 1, 0, 0, 0, 1);
    MapPair pair;
    cv::initUndistortRectifyMap(toMatx(block.intrinsics), block.distortion, rotation, newCamera,
                                cv::Size(block.width, block.height), CV_16SC2, pair.map1, pair.map2);
    return pair;
}

} // namespace

cv::Matx33d undistortedCameraMatrix(const CameraCalibration& block, double scale)
{
    if (std::isnan(scale))
        throw std::invalid_argument("Invalid undistortion scale");
    const cv::Size size(block.width, block.height);
    const cv::Matx33d camera = toMatx(block.intrinsics);
    checkUsable(usable(camera) && finite(block.distortion) && size.width > 0 && size.height > 0);
    const cv::Matx33d result = cv::getOptimalNewCameraMatrix(camera, block.distortion, size,
                                                             std::clamp(scale, -1.0, 1.0), size, nullptr, false);
    checkUsable(usable(result));
    return result;
}

void rebuildUndistortMaps(const Calibration& calibration, CachedTables& cache, double scale, bool flip,
                          AlignData align)
{
    const bool colorHasCoefficients = !calibration.color.distortion.empty();
    std::optional<MapPair> depth;
    std::optional<MapPair> color;
    // Aligned to colour, the depth image is in the colour camera's frame and takes its maps.
    if (!calibration.depth.distortion.empty() && align != AlignData::color)
        depth = buildPair(calibration.depth, scale, flip);
    // Aligned to depth, the colour image is in the depth camera's frame and takes its maps.
    if (colorHasCoefficients && align != AlignData::depth)
        color = buildPair(calibration.color, scale, flip);

    // Depth map 1 and 2, then colour map 1 and 2. Maps are only ever replaced, never written
    // in place, so a slot sharing another's table is as good as a copy of it.
    std::array<cv::UMat, 4> maps;
    cache.write([&](CachedTables::Tables& tables) {
        maps = tables.undistortMaps;
        if (depth) {
            maps[0] = depth->map1;
            maps[1] = depth->map2;
        }
        if (color) {
            maps[2] = color->map1;
            maps[3] = color->map2;
        }
        if (colorHasCoefficients && align == AlignData::depth) {
            maps[2] = maps[0];
            maps[3] = maps[1];
        }
        if (color && align == AlignData::color) {
            maps[0] = maps[2];
            maps[1] = maps[3];
        }
        // The replaced maps leave with `maps`, after the lock: a reader may hold the last
        // reference, and the others need not wait for the memory to be freed.
        std::swap(tables.undistortMaps, maps);
    });
}

} // namespace kx::Sensor
