// The device library hands matrices out as rows of floats; the driver works with fixed sizes.
#pragma once

#include <vector>

#include <Eigen/Core>

namespace kx::Sensor {

using MatrixRows = std::vector<std::vector<float>>;

// Both throw std::invalid_argument "Input size does not match the specified matrix dimensions"
// unless the rows are exactly 3x3 (4x4).
Eigen::Matrix3f toMatrix3(const MatrixRows& rows);
Eigen::Matrix4f toMatrix4(const MatrixRows& rows);

} // namespace kx::Sensor
