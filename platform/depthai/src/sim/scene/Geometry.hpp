// The scene's primitives in the form the ray-caster works on: unit normals, plane axes,
// box rotations, one index space (planes, then spheres, then boxes).
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>

#include "Scene.hpp"

namespace daisim::scene {

struct PlaneShape {
    cv::Vec3d point;
    cv::Vec3d normal; // unit
    cv::Vec3d u;      // unit in-plane texture axes
    cv::Vec3d v;
    Plane source;
};

struct SphereShape {
    cv::Vec3d center;
    double radius;
    Material material;
};

struct BoxShape {
    cv::Vec3d center;
    cv::Vec3d half;
    cv::Matx33d rotation; // box frame to world
    Material material;
};

struct Geometry {
    std::vector<PlaneShape> planes;
    std::vector<SphereShape> spheres;
    std::vector<BoxShape> boxes;
};

// Throws std::invalid_argument for a scene of more primitives than a hit can index.
Geometry prepare(const Scene& scene);

inline constexpr std::uint16_t noHit = std::numeric_limits<std::uint16_t>::max();

struct Hit {
    double t = std::numeric_limits<double>::infinity();
    std::uint16_t primitive = noHit;
};

// The nearest surface in front of `origin` along `direction` (t > 0).
Hit nearestHit(const Geometry& geometry, const cv::Vec3d& origin, const cv::Vec3d& direction);

// The outward unit normal of a primitive at a point on it.
cv::Vec3d normalAt(const Geometry& geometry, std::uint16_t primitive, const cv::Vec3d& point);

} // namespace daisim::scene
