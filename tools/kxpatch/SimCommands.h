// The runner's "sim" commands: a script drives the simulated cameras behind the camera
// library through the simulator's control interface, as tests do.
#pragma once

#include <string>

namespace kxpatch {

// Carries out "config FILE", "step N", "faults MXID JSON", "disconnect MXID [REAPPEAR_MS]",
// "pose MXID ROLL PITCH YAW" or "scene MXID FILE" and returns the line that says what it did.
// A malformed command throws std::invalid_argument; the simulator's refusals (an unknown
// device, bad JSON) pass on with its text.
std::string simCommand(const std::string& text);

} // namespace kxpatch
