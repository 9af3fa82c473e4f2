// Per-pixel view rays of a camera model, computed once per stream configuration.
#pragma once

#include <opencv2/core.hpp>

#include "CameraModel.hpp"

namespace daisim::scene {

// A CV_32FC2 image of the camera's size: at each pixel the undistorted normalised image
// coordinates (x, y), so the pixel's ray in the camera's frame is (x, y, 1) and a hit
// at ray parameter t lies at depth Z = t.
cv::Mat rayMap(const CameraModel& camera);

} // namespace daisim::scene
