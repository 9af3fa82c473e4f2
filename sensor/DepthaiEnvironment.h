// The camera library's process-wide set-up, done once while the module starts.
#pragma once

namespace kx::Sensor {

// Gives the library's device search a 6 s time-out unless the user chose one, and teaches
// frames to wrap device frames. Throws kx::EnvVarError when the time-out cannot be set.
void initDepthaiEnvironment();

} // namespace kx::Sensor
