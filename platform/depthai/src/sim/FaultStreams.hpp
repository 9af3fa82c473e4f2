// The streams a device's faults may name, and the check that refuses a fault naming one the
// device does not have, so that a misspelt stream fails where it is written instead of
// arming a fault that never happens.
#pragma once

#include <string>
#include <vector>

#include "ConfigNode.hpp"
#include "Preset.hpp"
#include "daisim/Faults.hpp"

namespace daisim {

class SimDevice;

// The capture streams of a product's cameras and IMU, in the order the README names them.
std::vector<std::string> captureStreams(const Preset& preset);
// The device's capture streams and, while a graph runs on it, the graph's streams.
FaultStreams faultStreams(const SimDevice& device);

// Both refuse the first stream in `faults` that is not among `streams`: read from the
// configuration node `node` (a device's "faults") as the configuration refuses a bad key,
// "Simulator configuration SOURCE: faults.KEY VALUE: RULE"; set from code with
// std::invalid_argument "Simulated device MXID: faults.KEY VALUE: RULE".
void checkFaultStreams(const ConfigNode& node, const Faults& faults, const FaultStreams& streams);
void checkFaultStreams(const std::string& mxid, const Faults& faults, const FaultStreams& streams);

} // namespace daisim
