// Live camera settings while the camera runs: exposure, white balance and anti-banding as
// control messages on the cameras' control streams, and the infrared projectors.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "depthai/device/DataQueue.hpp"
#include "depthai/device/DeviceBase.hpp"
#include "depthai/pipeline/datatype/CameraControl.hpp"
#include "sensor/HardwareProfile.h"

namespace kx::Sensor {

// A control or stereo setting that could not be queued, naming the stream.
std::runtime_error controlNotQueued(const std::string& stream);

// The sensitivity used with a manual exposure that names none.
inline constexpr std::uint32_t defaultIso = 800;

// Values of @powerfreq.
inline constexpr int powerFrequency50Hz = 1;
inline constexpr int powerFrequency60Hz = 2;

// No exposure: automatic exposure with its lock off. Otherwise manual exposure of that many
// microseconds at `iso`, or defaultIso.
dai::CameraControl exposureControl(std::optional<std::uint32_t> exposureUs, std::optional<std::uint32_t> iso);
// No temperature: automatic white balance with its lock off. Otherwise automatic white
// balance off and a manual one of that many kelvin.
dai::CameraControl whiteBalanceControl(std::optional<std::int32_t> kelvin);
// Anti-banding for 50 Hz or 60 Hz mains, off for any other value (never automatic).
dai::CameraControl powerFrequencyControl(int powerFrequency);
// No focus: continuous auto-focus for video. Otherwise auto-focus off and the lens at focus
// (0 to 1, clamped; NaN is 0) times 255, truncated.
dai::CameraControl focusControl(std::optional<float> focus);

// Each sends one fresh control on `queue` ("colorControl", or "monoControl", which reaches
// both mono cameras) and returns true; while not `started` or without a queue it sends
// nothing and returns false. The send never waits: a stream whose places are all taken (a
// device that stopped reading its controls) throws controlNotQueued, and errors of a closed
// stream pass to the caller.
bool sendCameraControl(bool started, const std::shared_ptr<dai::DataInputQueue>& queue,
                       const dai::ADatatype& control);
bool setExposure(bool started, const std::shared_ptr<dai::DataInputQueue>& queue,
                 std::optional<std::uint32_t> exposureUs, std::optional<std::uint32_t> iso);
void setWhiteBalance(bool started, const std::shared_ptr<dai::DataInputQueue>& queue,
                     std::optional<std::int32_t> kelvin);
bool setPowerFrequency(bool started, const std::shared_ptr<dai::DataInputQueue>& queue, int powerFrequency);

// The intensity, 0 to 1, of every dot projector or flood light (mask -1), on devices whose
// profile has depthIlluminator; nothing otherwise. Out-of-range values are clamped and NaN
// is taken as 0. The library's answer is not needed: a device without the driver ignores it.
void setIrDotBrightness(dai::DeviceBase& device, const HardwareProfile& profile, float intensity);
void setIrFloodBrightness(dai::DeviceBase& device, const HardwareProfile& profile, float intensity);

} // namespace kx::Sensor
