/*
 * Builds the refusal texts for outputs a sensor cannot give. Each function formats one message
 * from the capabilities or sockets it is handed, and noCalibration appends, through a local
 * helper, the outputs that depend on the named camera's calibration.
 */
#include "sensor/MissingCameras.h"

#include <fmt/format.h>

namespace kx::Sensor {
namespace {

constexpr std::string_view stereoOutputs = "depth, infrared and the point cloud";

// The outputs that need the calibration of the camera named `camera`, as a clause.
std::string calibrationNeededBy(std::string_view camera)
{
    // Both mono cameras feed the stereo outputs, so either name gives the same clause. Any other
    // name, such as "center", falls through to the general clause.
    if (camera == "left" || camera == "right")
        return fmt::format("{} need it", stereoOutputs);
    if (camera == "color")
        return "colour needs it";
    return "its outputs need it";
}

} // namespace

std::string noStereoPair(std::string_view start, const HardwareCapabilities& cap)
{
    // The colour clause is added only when the sensor has a colour camera, since only then is
    // there anything left to send with depth off.
    return fmt::format("{}: this sensor has no stereo pair (mono cameras named left and right), which {} need{}",
                       start, stereoOutputs, cap.color ? "; with them off it sends colour alone" : "");
}

std::string noColorCamera()
{
    return "Invalid sensor configuration: this sensor has no colour camera, which @colormap and @align color need";
}

std::string noInfrared(const CameraSockets& sockets, const HardwareCapabilities& cap)
{
    // The code treats AUTO on either mono socket as no stereo pair.
    const bool pair = sockets.left != dai::CameraBoardSocket::AUTO && sockets.right != dai::CameraBoardSocket::AUTO;
    // The cases are checked in order. No pair and no projector gives "neither". A missing pair
    // alone gives "no stereo pair". Otherwise the projector is named, whatever `cap` says of it.
    const std::string_view lacks = !pair && !cap.depthIlluminator ? "neither"
                                   : !pair                        ? "no stereo pair"
                                                                  : "no infrared projector";
    return fmt::format("Infrared feature not supported on this sensor: @irmap needs a stereo pair and an infrared "
                       "projector, and this sensor has {}",
                       lacks);
}

std::string noCalibration(std::string_view start, std::string_view camera)
{
    return fmt::format("{}; {}, and a sensor opens only when each of its cameras has it", start,
                       calibrationNeededBy(camera));
}

} // namespace kx::Sensor
