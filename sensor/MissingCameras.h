// What a sensor lacks for the outputs asked of it, in words that name what is missing and
// which outputs need it: a stereo pair, a colour camera, an infrared projector, or a
// camera's calibration.
#pragma once

#include <string>
#include <string_view>

#include "sensor/CameraSockets.h"
#include "sensor/HardwareProfile.h"

namespace kx::Sensor {

// Depth was asked of a sensor without a stereo pair. `start` is the refusal's own text
// ("Invalid sensor configuration", or the camera name refused), which comes first.
std::string noStereoPair(std::string_view start, const HardwareCapabilities& cap);

// Colour, or alignment to it, was asked of a sensor without a colour camera.
std::string noColorCamera();

// Infrared was asked of a sensor without what it needs: the stereo pair's right camera sends
// the picture, lit by the infrared projector.
std::string noInfrared(const CameraSockets& sockets, const HardwareCapabilities& cap);

// A camera without calibration data. `start` is the text's own start, which names the
// camera `camera` ("left", "right", "color") and where its data was looked for; then come the
// outputs that need it, and that a sensor opens only with the calibration of each camera.
std::string noCalibration(std::string_view start, std::string_view camera);

} // namespace kx::Sensor
