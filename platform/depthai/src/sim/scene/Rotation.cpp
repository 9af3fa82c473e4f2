/*
 * Builds right-handed 3x3 rotations about X, Y and Z from angles in degrees. When they are
 * multiplied together, the rightmost applies first.
 */
#include "Rotation.hpp"

#include <cmath>

namespace daisim::scene {
namespace {

constexpr double radiansPerDegree = M_PI / 180.0;

} // namespace

cv::Matx33d aboutX(double degrees)
{
    const double c = std::cos(degrees * radiansPerDegree), s = std::sin(degrees * radiansPerDegree);
    // For example, aboutX(90) takes +Y to +Z.
    return {1, 0, 0, 0, c, -s, 0, s, c};
}

cv::Matx33d aboutY(double degrees)
{
    const double c = std::cos(degrees * radiansPerDegree), s = std::sin(degrees * radiansPerDegree);
    return {c, 0, s, 0, 1, 0, -s, 0, c};
}

cv::Matx33d aboutZ(double degrees)
{
    const double c = std::cos(degrees * radiansPerDegree), s = std::sin(degrees * radiansPerDegree);
    return {c, -s, 0, s, c, 0, 0, 0, 1};
}

} // namespace daisim::scene
