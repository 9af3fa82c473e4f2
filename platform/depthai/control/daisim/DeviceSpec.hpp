// One simulated device as the registry holds it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "daisim/Faults.hpp"

namespace daisim {

// RealTime: a producer thread paces the device by its clock. Step: no producer; the test
// advances the device with DeviceHandle::step and waits with DeviceHandle::drain.
enum class Mode { RealTime, Step };

// What the colour camera sends on "video": NV12 pictures, or each picture as one JPEG image
// in a BITSTREAM frame, as a JPEG encoder on the device would send it.
enum class ColorEncoding { Nv12, Jpeg };

// Where the camera rig stands in the room: degrees about its own axes (roll about the view
// direction, then pitch about X, then yaw about Y) and its origin in millimetres. At rest
// the rig's frame, the right camera's, is the room's.
struct RigPose {
    double roll = 0;
    double pitch = 0;
    double yaw = 0;
    std::array<double, 3> translation{0, 0, 0};
    bool operator==(const RigPose&) const = default;
};

struct DeviceSpec {
    std::string mxid = "0000000000000000A1";  // 18 hexadecimal digits
    std::string name = "1.3";                 // USB port path or IPv4 address
    std::string preset = "oakd";              // oakd, oakdpro, oakdlite, oakdpropoe, oak1, wifi, tof, usbeth
    Mode mode = Mode::RealTime;
    std::chrono::nanoseconds bootTime = std::chrono::milliseconds(1200); // device clock at open
    bool distortionFree = false;              // calibration with all distortion zero
    Faults faults;

    // What the cameras see.
    nlohmann::json scene;                     // null: the test room
    RigPose rigPose;
    int stereoRealism = 0;                    // 0 exact Z, 1 quantised with the left-right check, 2 with confidence
    bool frameTag = false;                    // the tick in the first 16 pixels of every image
    ColorEncoding colorEncoding = ColorEncoding::Nv12;
    // Colour frames are stamped this long after the mono frames of the same tick, plus a
    // seeded normal jitter of this deviation.
    std::chrono::nanoseconds colorPhase = std::chrono::milliseconds(3);
    std::chrono::nanoseconds colorJitter{0};
    std::uint32_t seed = 1;
    // In real time, from the device's one-slot buffer to the host.
    std::chrono::nanoseconds latency = std::chrono::milliseconds(10);
};

// In the configuration (Registry::loadConfig) a device is {"mxid", "name", "preset", "mode":
// "realtime"|"step", "bootTimeMs", "distortionFree", "faults", "scene", "rigPose": {"roll",
// "pitch", "yaw", "translation"}, "stereoRealism", "frameTag", "colorEncoding":
// "nv12"|"jpeg", "colorPhaseMs", "colorJitterMs", "seed", "latencyMs"}; missing keys keep their
// defaults.

} // namespace daisim
