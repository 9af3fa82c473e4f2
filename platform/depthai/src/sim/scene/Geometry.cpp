/*
 * Converts a Scene into shapes ready for ray casting, then finds the nearest surface along a ray
 * and the outward normal at a point on it. Run prepare first. Its planes, spheres and boxes form
 * one index space in that order: nearestHit counts through it and normalAt takes it apart again,
 * so all three must keep the same order. Each intersection function returns a ray parameter t, or
 * -1 for a miss, and keepNearer decides which t counts as a hit.
 */
#include "Geometry.hpp"

#include <cmath>
#include <stdexcept>

#include "Rotation.hpp"

namespace daisim::scene {
namespace {

cv::Vec3d vec(const Vec3& v)
{
    return {v[0], v[1], v[2]};
}

PlaneShape planeShape(const Plane& plane)
{
    PlaneShape s{vec(plane.point), cv::normalize(vec(plane.normal)), {}, {}, plane};
    // u is world X projected onto the plane, or world Z when the normal lies near X and that
    // projection would be short. For example, normal (0, 0, -1) gives u = (1, 0, 0) and v = (0,
    // -1, 0).
    const cv::Vec3d helper = std::abs(s.normal[0]) > 0.9 ? cv::Vec3d(0, 0, 1) : cv::Vec3d(1, 0, 0);
    s.u = cv::normalize(helper - helper.dot(s.normal) * s.normal);
    s.v = s.normal.cross(s.u);
    return s;
}

BoxShape boxShape(const Box& box)
{
    const Vec3& r = box.rotationDegrees;
    // Rz Ry Rx applies the X turn first to box-frame vectors, matching the Box's X, then Y, then Z
    // order.
    return {vec(box.center), 0.5 * vec(box.size), aboutZ(r[2]) * aboutY(r[1]) * aboutX(r[0]), box.material};
}

// Surfaces closer than this along a ray are the ray's own start point.
constexpr double minimumT = 1e-6;

double planeT(const PlaneShape& p, const cv::Vec3d& o, const cv::Vec3d& d)
{
    const double along = p.normal.dot(d);
    // A ray parallel to the plane never meets it; a negative t, for a plane behind the origin, is
    // rejected later by keepNearer.
    if (along == 0)
        return -1;
    return p.normal.dot(p.point - o) / along;
}

double sphereT(const SphereShape& s, const cv::Vec3d& o, const cv::Vec3d& d)
{
    const cv::Vec3d oc = o - s.center;
    const double a = d.dot(d);
    const double b = oc.dot(d);
    const double c = oc.dot(oc) - s.radius * s.radius;
    // This is the half-b form of the quadratic. For a ray from the origin along +Z to a sphere at
    // Z 1500 with radius 250: b = -1500, disc = 62500, near = 1250.
    const double disc = b * b - a * c;
    if (disc < 0)
        return -1;
    const double root = std::sqrt(disc);
    const double near = (-b - root) / a;
    // When the near root is behind the start, as it is from inside the sphere, the far root is the
    // hit.
    return near > minimumT ? near : (-b + root) / a;
}

// The slab method in the box's own frame.
double boxT(const BoxShape& b, const cv::Vec3d& o, const cv::Vec3d& d)
{
    // The rotation is orthonormal, so its transpose takes world vectors into the box frame.
    const cv::Vec3d lo = b.rotation.t() * (o - b.center);
    const cv::Vec3d ld = b.rotation.t() * d;
    double enter = -std::numeric_limits<double>::infinity();
    double leave = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
        if (ld[i] == 0) {
            if (std::abs(lo[i]) > b.half[i])
                return -1;
            continue;
        }
        double t1 = (-b.half[i] - lo[i]) / ld[i];
        double t2 = (b.half[i] - lo[i]) / ld[i];
        if (t1 > t2)
            std::swap(t1, t2);
        enter = std::max(enter, t1);
        leave = std::min(leave, t2);
    }
    if (enter > leave)
        return -1;
    // If enter is at or behind the start, the origin is inside the box and the exit face is the
    // hit.
    return enter > minimumT ? enter : leave;
}

void keepNearer(Hit& hit, double t, std::size_t index)
{
    // The strict comparison keeps the earlier index on a tie, so at equal t a plane beats a sphere
    // or a box.
    if (t > minimumT && t < hit.t) {
        hit.t = t;
        hit.primitive = static_cast<std::uint16_t>(index);
    }
}

} // namespace

Geometry prepare(const Scene& scene)
{
    // Indices must stay below noHit so that no real primitive can be confused with a miss.
    if (scene.planes.size() + scene.spheres.size() + scene.boxes.size() >= noHit)
        throw std::invalid_argument("Scene: too many primitives");
    Geometry g;
    for (const Plane& p : scene.planes)
        g.planes.push_back(planeShape(p));
    for (const Sphere& s : scene.spheres)
        g.spheres.push_back({vec(s.center), s.radius, s.material});
    for (const Box& b : scene.boxes)
        g.boxes.push_back(boxShape(b));
    return g;
}

Hit nearestHit(const Geometry& geometry, const cv::Vec3d& origin, const cv::Vec3d& direction)
{
    Hit hit;
    std::size_t index = 0;
    for (const PlaneShape& p : geometry.planes)
        keepNearer(hit, planeT(p, origin, direction), index++);
    for (const SphereShape& s : geometry.spheres)
        keepNearer(hit, sphereT(s, origin, direction), index++);
    for (const BoxShape& b : geometry.boxes)
        keepNearer(hit, boxT(b, origin, direction), index++);
    return hit;
}

cv::Vec3d normalAt(const Geometry& geometry, std::uint16_t primitive, const cv::Vec3d& point)
{
    std::size_t i = primitive;
    if (i < geometry.planes.size())
        return geometry.planes[i].normal;
    i -= geometry.planes.size();
    if (i < geometry.spheres.size())
        return cv::normalize(point - geometry.spheres[i].center);
    i -= geometry.spheres.size();
    const BoxShape& b = geometry.boxes.at(i);
    const cv::Vec3d local = b.rotation.t() * (point - b.center);
    int face = 0;
    // The face is the axis on which the point lies furthest out relative to the half size. With
    // halves of 200, local (50, -200, 10) picks Y and gives the normal (0, -1, 0).
    for (int k = 1; k < 3; ++k)
        if (std::abs(local[k]) / b.half[k] > std::abs(local[face]) / b.half[face])
            face = k;
    cv::Vec3d n(0, 0, 0);
    n[face] = local[face] < 0 ? -1 : 1;
    return b.rotation * n;
}

} // namespace daisim::scene
