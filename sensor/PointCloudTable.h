// The point-cloud ray table: for a depth d (mm) at pixel (x, y) the point is
// d * table(y, x) + translation.
#pragma once

#include <Eigen/Core>
#include <opencv2/core/mat.hpp>

#include "sensor/Calibration.h"

namespace kx::Sensor {

// A table of the block's height x width, three 32-bit floats per pixel: element (y, x) is
// linear * K^-1 * (x, y, 1), K the block's intrinsics. Rows are filled in parallel, one
// stripe per processor thread. A 0x0 block gives an empty table.
cv::UMat buildPointCloudTable(const CameraCalibration& block, const Eigen::Matrix3f& linear);

} // namespace kx::Sensor
