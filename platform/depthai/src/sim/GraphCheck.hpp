// What a device checks when a graph starts. A graph it cannot even load (a mesh of the
// wrong size) is refused at once; problems of individual nodes (unknown camera, unlisted
// sensor mode, frame rate out of range, bad ISP scaling, no IMU, unsupported script) come
// back as device error texts, which the device logs shortly after the start.
#pragma once

#include <string>
#include <vector>

#include "Preset.hpp"
#include "daisim/Faults.hpp"
#include "depthai/pipeline/Pipeline.hpp"

namespace daisim {

// Throws std::runtime_error for a graph the device refuses; returns the node errors.
std::vector<std::string> checkGraph(const dai::Pipeline& pipeline, const Preset& preset, const Faults& faults);

} // namespace daisim
