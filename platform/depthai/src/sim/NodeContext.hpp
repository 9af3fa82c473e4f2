// What the nodes of a started graph share: the device they run on, its clock and the
// time of the graph's first tick, its true calibration and the graph's links.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "DeviceClock.hpp"
#include "SimDevice.hpp"
#include "depthai/device/CalibrationHandler.hpp"

namespace daisim {

struct NodeContext {
    SimDevice& device;
    const DeviceClock& clock;
    // The device time of the first tick, set once the nodes have prepared.
    const std::chrono::nanoseconds& start;
    // The calibration the cameras really have, before any calibration fault.
    dai::CalibrationHandler calibration;
    DeviceSpec spec;
    // Whether an output of the node is linked to anything; nodes make nothing for outputs
    // nobody reads.
    std::function<bool(const std::string& output)> linked;
};

} // namespace daisim
