/*
 * Lambert shading under one fixed directional light, with an ambient floor of 0.35.
 */
#include "Lighting.hpp"

#include <algorithm>

namespace daisim::scene {
namespace {

constexpr double ambient = 0.35;

const cv::Vec3d& towardsLight()
{
    static const cv::Vec3d direction = cv::normalize(cv::Vec3d(-0.4, -1.0, -0.6));
    return direction;
}

} // namespace

float lambert(const cv::Vec3d& normal, const cv::Vec3d& view)
{
    // The normal is flipped to face against the view ray, so a surface turned away from the light
    // still gets 0.35.
    const cv::Vec3d facing = normal.dot(view) > 0 ? -normal : normal;
    const double diffuse = std::max(0.0, facing.dot(towardsLight()));
    return static_cast<float>(ambient + (1.0 - ambient) * diffuse);
}

} // namespace daisim::scene
