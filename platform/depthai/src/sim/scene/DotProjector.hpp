// The infrared dot projector of the "PRO" products: a fixed pseudo-random pattern of
// dots, fixed in the rig, that lands on whatever surface is in front of it.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace daisim::scene {

struct DotProjector {
    cv::Vec3d position{-37.5, -15, 0}; // in the rig, millimetres; it looks along the rig's +Z
    double focal = 700;                // pattern cells per unit of x/z
    double fieldHalfWidth = 0.8;       // pattern extent in x/z and y/z
    double density = 0.08;             // share of cells that carry a dot
    std::uint32_t seed = 0x0A1;
    bool operator==(const DotProjector&) const = default;
};

// 1 where a dot lands on the point (in the rig's frame), else 0. The projector does not
// cast shadows: every point in its field is reached.
float dotAt(const DotProjector& projector, const cv::Vec3d& pointInRig);

} // namespace daisim::scene
