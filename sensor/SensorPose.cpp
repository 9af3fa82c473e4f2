/*
 * Picks the depth calibration transform that fits the alignment mode; off, and any value outside
 * the enum, give identity.
 */
#include "sensor/SensorPose.h"

namespace kx::Sensor {

Eigen::Matrix4f alignmentTransform(const Calibration& calibration)
{
    switch (calibration.depth.align) {
    case AlignData::depth:
        return calibration.depth.toOther;
    case AlignData::color:
    case AlignData::colorcpu:
        return calibration.depth.fromOther;
    case AlignData::off:
        break;
    }
    return Eigen::Matrix4f::Identity();
}

} // namespace kx::Sensor
