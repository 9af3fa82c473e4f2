// Which way is down, from the camera's accelerometer.
#pragma once

#include <memory>
#include <optional>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "depthai/device/DataQueue.hpp"
#include "sensor/Calibration.h"

namespace kx::Sensor {

// A half turn about Z (x 0, y 0, z sin(pi/2), w cos(pi/2)), shared with the sensor's pose:
// the camera's image axes point the other way round Z from the calibration's.
extern const Eigen::Quaterniond zHalfTurn;

// The direction of gravity in the camera's frame, as a unit vector, from the newest
// accelerometer sample waiting on `imuQueue`; every older one is consumed and dropped. The
// IMU block of `calibration` chooses the frame: the colour camera's when it was read aligned
// to colour, the right camera's otherwise. No queue, no waiting message or an empty one:
// no value. A zero sample gives the zero vector. A closed queue throws std::runtime_error
// "Inertial stream imu closed", followed by the library's reason when it gives one.
std::optional<Eigen::Vector3d> readGravity(const std::shared_ptr<dai::DataOutputQueue>& imuQueue,
                                           const Calibration& calibration);

} // namespace kx::Sensor
