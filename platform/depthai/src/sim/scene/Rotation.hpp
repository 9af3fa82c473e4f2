// Right-handed rotations about the coordinate axes, in degrees.
#pragma once

#include <opencv2/core.hpp>

namespace daisim::scene {

cv::Matx33d aboutX(double degrees);
cv::Matx33d aboutY(double degrees);
cv::Matx33d aboutZ(double degrees);

} // namespace daisim::scene
