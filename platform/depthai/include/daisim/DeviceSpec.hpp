// One simulated device as the registry holds it.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "daisim/Faults.hpp"

namespace daisim {

// RealTime: a producer thread paces the device by its clock. Step: no producer; the test
// advances the device with DeviceHandle::step and waits with DeviceHandle::drain.
enum class Mode { RealTime, Step };

struct DeviceSpec {
    std::string mxid = "0000000000000000A1";  // 18 hexadecimal digits
    std::string name = "1.3";                 // USB port path or IPv4 address
    std::string preset = "oakd";              // oakd, oakdpro, oakdlite, oakdpropoe, oak1, wifi, tof, usbeth
    Mode mode = Mode::RealTime;
    std::chrono::nanoseconds bootTime = std::chrono::milliseconds(1200); // device clock at open
    bool distortionFree = false;              // calibration with all distortion zero
    Faults faults;
};

// JSON form: {"mxid", "name", "preset", "mode": "realtime"|"step", "bootTimeMs",
// "distortionFree", "faults"}; missing keys keep their defaults.
void from_json(const nlohmann::json& j, DeviceSpec& spec);

} // namespace daisim
