// The undistortion maps of the object's device, rebuilt when a setting they depend on changes.
#include "external/MaxDepthSensor.h"

#include "sensor/UndistortMaps.h"

void MaxDepthSensor::rebuildUndistortMaps(double scale, bool flip, kx::Sensor::AlignData align)
{
    // Without a calibration (the device not started) no block has coefficients: nothing
    // changes.
    kx::Sensor::rebuildUndistortMaps(oak.calibration, oak.cache, scale, flip, align);
}
