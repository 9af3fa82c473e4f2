// The undistortion maps: per camera a pair of fixed-point remap tables (two 16-bit
// coordinates, then the 16-bit interpolation table) that remove the lens distortion and,
// when asked, also mirror the image horizontally. The pipeline's remap stage reads them
// from the cached tables; an empty map 1 passes an image unchanged.
#pragma once

#include <opencv2/core/matx.hpp>

#include "sensor/CachedTables.h"
#include "sensor/Calibration.h"
#include "sensor/SensorTypes.h"

namespace kx::Sensor {

// The camera matrix of the undistorted image of `block` at the block's size: `scale` (the
// @undistortscale value, clamped to -1..1) 0 keeps only valid pixels, 1 keeps every source
// pixel. Throws std::invalid_argument when the scale is NaN or the block gives no usable
// matrix (no size, a singular or non-finite camera); OpenCV's cv::Exception for coefficient
// counts it does not know.
cv::Matx33d undistortedCameraMatrix(const CameraCalibration& block, double scale);

// Rebuilds the depth and colour map pairs of `cache` from the blocks that carry distortion
// coefficients, for `align` (aligned to depth, the colour maps are the depth maps; aligned to
// colour, the depth maps are the colour maps). Maps of a skipped block keep their contents.
// Every pair is built before anything is exchanged, so a failure (thrown as by
// undistortedCameraMatrix) keeps all the previous maps; the exclusive lock is held only for
// the exchange.
void rebuildUndistortMaps(const Calibration& calibration, CachedTables& cache, double scale, bool flip,
                          AlignData align);

} // namespace kx::Sensor
