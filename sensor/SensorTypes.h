// The device driver's own vocabulary, shared by the driver and the object that configures it.
#pragma once

namespace kx::Sensor {

// Which camera the depth image is aligned to; the values are those of the @align menu.
enum class AlignData : int { off = 0, depth = 1, color = 2, colorcpu = 3 };

// How the sensor's physical tilt is compensated; the values are those of the @rotatemethod menu.
enum class RotateMethod : int { off = 0, elevation = 1, gravity = 2 };

} // namespace kx::Sensor
