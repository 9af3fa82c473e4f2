// The capture faults of one stream at one tick: whether its frames are dropped or
// corrupt, and how far its capture times are shifted.
#pragma once

#include <chrono>
#include <string>

#include "NodeRunner.hpp"
#include "depthai/pipeline/datatype/ImgFrame.hpp"

namespace daisim {

// The first frame fault of `stream` that covers the tick, or null.
const FrameFault* frameFault(const Tick& tick, const std::string& stream);
bool dropped(const Tick& tick, const std::string& stream);
std::chrono::nanoseconds skew(const Tick& tick, const std::string& stream);
// Spoils a made frame as a corrupting fault says (a drop does nothing here).
void corrupt(dai::ImgFrame& frame, const FrameFault* fault);

} // namespace daisim
