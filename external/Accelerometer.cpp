// The object's accelerometer poller: started and stopped with the sensor, reported as @accel.
#include "external/ExternalSymbols.h"
#include "external/MaxDepthSensor.h"
#include "media/OclContexts.h"
#include "sensor/SensorTypes.h"

#include <utility>

void MaxDepthSensor::startAccelerometer()
{
    startAccelerometer([this] { return oak.readGravity(); });
}

void MaxDepthSensor::startAccelerometer(kx::Sensor::AccelerometerPoller::Read read)
{
    const kx::media::ocl_object_key key = openclEntry.key();
    // OpenCL work started from the poller's thread (a pose update's tables) uses the
    // object's device.
    poller->start(&settings.driver.flipX, [key] { kx::media::ocl_bind_device(key); }, std::move(read),
                  [this] { accelerometerChanged(); });
}

void MaxDepthSensor::stopAccelerometer() noexcept
{
    poller->stop();
}

void MaxDepthSensor::accelerometerChanged()
{
    notifyAttributeChanged(kx::symbols::accel);
    // Without the object lock, which close holds while it joins this thread: the device
    // stays started for as long as the thread runs.
    if (settings.driver.rotateMethod == static_cast<std::int32_t>(kx::Sensor::RotateMethod::gravity)) {
        std::scoped_lock pose(poseMutex);
        composePose();
    }
}

std::vector<kx::max::atom> MaxDepthSensor::getAccel() const
{
    const Eigen::Vector3d g = poller->gravity();
    return {kx::max::atom{g.x()}, kx::max::atom{g.y()}, kx::max::atom{g.z()}};
}
