/*
 * Builds one camera control message per setting and sends it on a control stream without waiting,
 * so callers on the Max thread never block on the device. The builders only fill in a message, and
 * each send helper pairs a builder with sendCameraControl, which checks the started flag and the
 * queue first. The infrared setters instead call the device directly, and only when the hardware
 * profile allows it.
 */
#include "sensor/CameraControls.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

namespace kx::Sensor {

dai::CameraControl exposureControl(std::optional<std::uint32_t> exposureUs, std::optional<std::uint32_t> iso)
{
    dai::CameraControl control;
    // A given exposure switches the camera to manual; without an ISO the sensitivity falls back to
    // defaultIso.
    if (exposureUs)
        control.setManualExposure(*exposureUs, iso.value_or(defaultIso));
    else
        control.setAutoExposureEnable().setAutoExposureLock(false);
    return control;
}

dai::CameraControl whiteBalanceControl(std::optional<std::int32_t> kelvin)
{
    dai::CameraControl control;
    if (kelvin)
        control.setAutoWhiteBalanceMode(dai::CameraControl::AutoWhiteBalanceMode::OFF).setManualWhiteBalance(*kelvin);
    else
        control.setAutoWhiteBalanceMode(dai::CameraControl::AutoWhiteBalanceMode::AUTO).setAutoWhiteBalanceLock(false);
    return control;
}

dai::CameraControl powerFrequencyControl(int powerFrequency)
{
    using Mode = dai::CameraControl::AntiBandingMode;
    dai::CameraControl control;
    control.setAntiBandingMode(powerFrequency == powerFrequency50Hz   ? Mode::MAINS_50_HZ
                               : powerFrequency == powerFrequency60Hz ? Mode::MAINS_60_HZ
                                                                      : Mode::OFF);
    return control;
}

namespace {

// std::clamp passes NaN through unchanged because every comparison with it is false, so NaN is
// mapped to 0 first.
float unitInterval(float value)
{
    return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

// A mask of -1 has every bit set, which selects all projectors at once.
constexpr int allProjectors = -1;

} // namespace

dai::CameraControl focusControl(std::optional<float> focus)
{
    using Mode = dai::CameraControl::AutoFocusMode;
    dai::CameraControl control;
    // A focus of 0.5 becomes 127.5, and the cast truncates it to lens position 127; 1.0 gives 255.
    if (focus)
        control.setAutoFocusMode(Mode::OFF).setManualFocus(static_cast<std::uint8_t>(unitInterval(*focus) * 255.0f));
    else
        control.setAutoFocusMode(Mode::CONTINUOUS_VIDEO);
    return control;
}

std::runtime_error controlNotQueued(const std::string& stream)
{
    return std::runtime_error(fmt::format("Camera is not taking settings on {}; the change was not sent", stream));
}

bool sendCameraControl(bool started, const std::shared_ptr<dai::DataInputQueue>& queue,
                       const dai::ADatatype& control)
{
    if (!started || !queue)
        return false;
    // Controls are sent from the Max thread, which may not wait for the device.
    if (!queue->send(control, std::chrono::milliseconds(0)))
        throw controlNotQueued(queue->getName());
    return true;
}

bool setExposure(bool started, const std::shared_ptr<dai::DataInputQueue>& queue,
                 std::optional<std::uint32_t> exposureUs, std::optional<std::uint32_t> iso)
{
    return sendCameraControl(started, queue, exposureControl(exposureUs, iso));
}

void setWhiteBalance(bool started, const std::shared_ptr<dai::DataInputQueue>& queue,
                     std::optional<std::int32_t> kelvin)
{
    // Unlike the other setters, this one drops the sent-or-not result.
    sendCameraControl(started, queue, whiteBalanceControl(kelvin));
}

bool setPowerFrequency(bool started, const std::shared_ptr<dai::DataInputQueue>& queue, int powerFrequency)
{
    return sendCameraControl(started, queue, powerFrequencyControl(powerFrequency));
}

void setIrDotBrightness(dai::DeviceBase& device, const HardwareProfile& profile, float intensity)
{
    if (profile.cap.depthIlluminator)
        device.setIrLaserDotProjectorIntensity(unitInterval(intensity), allProjectors);
}

void setIrFloodBrightness(dai::DeviceBase& device, const HardwareProfile& profile, float intensity)
{
    if (profile.cap.depthIlluminator)
        device.setIrFloodLightIntensity(unitInterval(intensity), allProjectors);
}

} // namespace kx::Sensor
