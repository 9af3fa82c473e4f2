#include "sensor/Oak.h"

#include "sensor/CameraControls.h"
#include "sensor/ControlValue.h"
#include "sensor/Gravity.h"

namespace kx::Sensor {

bool Oak::setColorExposure(std::optional<std::int64_t> exposureUs, std::optional<std::int32_t> iso)
{
    return setExposure(started, colorControlQueue, controlValue(exposureUs), controlValue(iso));
}

bool Oak::setMonoExposure(std::optional<std::int64_t> exposureUs, std::optional<std::int32_t> iso)
{
    return setExposure(started, monoControlQueue, controlValue(exposureUs), controlValue(iso));
}

void Oak::setWhiteBalance(std::optional<std::int32_t> kelvin)
{
    Sensor::setWhiteBalance(started, colorControlQueue, kelvin);
}

bool Oak::setPowerFrequency(int powerFrequency)
{
    return Sensor::setPowerFrequency(started, colorControlQueue, powerFrequency);
}

void Oak::setIrDotBrightness(float intensity)
{
    if (device)
        Sensor::setIrDotBrightness(*device, hardwareProfile, intensity);
}

void Oak::setIrFloodBrightness(float intensity)
{
    if (device)
        Sensor::setIrFloodBrightness(*device, hardwareProfile, intensity);
}

std::optional<Eigen::Vector3d> Oak::readGravity()
{
    return Sensor::readGravity(imuQueue, calibration);
}

void Oak::updatePointCloudLUT(AlignData align, const Eigen::Transform<float, 3, Eigen::Affine>& transform)
{
    cache.updatePointCloudLUT(started, calibration, align, transform);
}

void Oak::resetCachedTables()
{
    cache.resetCachedTables();
}

} // namespace kx::Sensor
