/*
 * Decides whether a projector dot falls on a rig point. The point is taken into the projector's
 * frame and reduced to the slopes x/z and y/z. The field clips those slopes, their scaled floors
 * pick an integer pattern cell, and that cell's hash compared with the density decides.
 */
#include "DotProjector.hpp"

#include <cmath>

namespace daisim::scene {
namespace {

// A well-mixed 32-bit hash of a pattern cell, so the dots look random but never change.
std::uint32_t cellHash(std::int64_t x, std::int64_t y, std::uint32_t seed)
{
    std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
                      static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^ seed;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h);
}

} // namespace

float dotAt(const DotProjector& projector, const cv::Vec3d& pointInRig)
{
    const cv::Vec3d p = pointInRig - projector.position;
    // Points at or behind the projector's plane get no dot, which also avoids dividing by zero.
    if (p[2] <= 0)
        return 0;
    const double sx = p[0] / p[2], sy = p[1] / p[2];
    if (std::abs(sx) > projector.fieldHalfWidth || std::abs(sy) > projector.fieldHalfWidth)
        return 0;
    // floor keeps negative slopes in their own cells: -0.001 × 700 = -0.7 gives cell -1.
    const auto cx = static_cast<std::int64_t>(std::floor(sx * projector.focal));
    const auto cy = static_cast<std::int64_t>(std::floor(sy * projector.focal));
    // Dividing by 2^32 maps the hash into [0, 1). A cell carries a dot when that share is below
    // density.
    const double share = cellHash(cx, cy, projector.seed) / 4294967296.0;
    return share < projector.density ? 1.0f : 0.0f;
}

} // namespace daisim::scene
