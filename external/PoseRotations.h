// The three rotation attributes of the sensor's pose as views of one orientation: a unit
// quaternion (x, y, z, w), an angle in degrees and an axis, and Euler angles in degrees
// applied in the order y, z, x.
#pragma once

#include <array>

namespace kx {

using Orientation = std::array<double, 4>; // x, y, z, w
using AngleAxisDegrees = std::array<double, 4>; // angle, axis x, y, z
using EulerDegrees = std::array<double, 3>; // about x, y, z

// The axis is made unit length; std::invalid_argument "Invalid @rotate: the axis has no
// length" for a zero axis, which names no rotation.
Orientation orientationFromAngleAxis(const AngleAxisDegrees& rotate);
// The quaternion made unit length; std::invalid_argument "Invalid @quat: the quaternion has
// no length" for a zero one.
Orientation orientationFromQuaternion(const std::array<double, 4>& quat);
// Ry(y) * Rz(z) * Rx(x).
Orientation orientationFromEuler(const EulerDegrees& rotateXyz);

// Angle from 0 to 180 degrees; the identity reads 0 about (1, 0, 0).
AngleAxisDegrees angleAxisOf(const Orientation& orientation);
EulerDegrees eulerOf(const Orientation& orientation);

} // namespace kx
