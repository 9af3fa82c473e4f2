/*
 * Converts between the three rotation views with Eigen, reordering the (x, y, z, w) array into
 * Eigen's w-first form and back. Axes and quaternions given as input are normalised, and a
 * zero-length one throws before any result is made. Reading the views back uses Eigen's angle-axis
 * and Euler extraction.
 */
#include "external/PoseRotations.h"

#include <Eigen/Geometry>

#include <numbers>
#include <stdexcept>

namespace kx {
namespace {

constexpr double radiansPerDegree = std::numbers::pi / 180.0;

Eigen::Quaterniond quaternion(const Orientation& o)
{
    // Eigen's constructor takes w first.
    return {o[3], o[0], o[1], o[2]};
}

Orientation orientationOf(const Eigen::Quaterniond& q)
{
    return {q.x(), q.y(), q.z(), q.w()};
}

} // namespace

Orientation orientationFromAngleAxis(const AngleAxisDegrees& rotate)
{
    const Eigen::Vector3d axis(rotate[1], rotate[2], rotate[3]);
    // Written as a negated comparison so that a NaN length also throws.
    if (!(axis.squaredNorm() > 0.0))
        throw std::invalid_argument("Invalid @rotate: the axis has no length");
    return orientationOf(Eigen::Quaterniond(Eigen::AngleAxisd(rotate[0] * radiansPerDegree, axis.normalized())));
}

Orientation orientationFromQuaternion(const std::array<double, 4>& quat)
{
    const Eigen::Quaterniond q = quaternion(quat);
    if (!(q.squaredNorm() > 0.0))
        throw std::invalid_argument("Invalid @quat: the quaternion has no length");
    return orientationOf(q.normalized());
}

Orientation orientationFromEuler(const EulerDegrees& rotateXyz)
{
    // The product Ry·Rz·Rx is built from the array's y, z and x entries.
    const Eigen::Quaterniond q = Eigen::AngleAxisd(rotateXyz[1] * radiansPerDegree, Eigen::Vector3d::UnitY()) *
                                 Eigen::AngleAxisd(rotateXyz[2] * radiansPerDegree, Eigen::Vector3d::UnitZ()) *
                                 Eigen::AngleAxisd(rotateXyz[0] * radiansPerDegree, Eigen::Vector3d::UnitX());
    return orientationOf(q.normalized());
}

AngleAxisDegrees angleAxisOf(const Orientation& orientation)
{
    const Eigen::AngleAxisd a(quaternion(orientation));
    return {a.angle() / radiansPerDegree, a.axis().x(), a.axis().y(), a.axis().z()};
}

EulerDegrees eulerOf(const Orientation& orientation)
{
    // Angles about y, z and x, in the order they are applied.
    const Eigen::Vector3d e = quaternion(orientation).toRotationMatrix().eulerAngles(1, 2, 0);
    // eulerAngles(1, 2, 0) returns the angles about y, z and x. They are reordered here to x, y, z
    // to match EulerDegrees.
    return {e[2] / radiansPerDegree, e[0] / radiansPerDegree, e[1] / radiansPerDegree};
}

} // namespace kx
