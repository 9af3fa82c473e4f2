// A camera's profile, from its file in the per-user folder or, when the file cannot be
// used, from a probe that rewrites the file.
#pragma once

#include <filesystem>
#include <string>

#include "sensor/HardwareProfile.h"

namespace kx::Sensor {

// The per-user folder joined with the MxId and ".json". Throws std::runtime_error when
// there is no per-user folder.
std::filesystem::path hardwareProfilePath(const std::string& mxid);

// The first profile (in key order) of the camera's file when the file reads as schema 0,
// version 5 or later, with at least one profile; otherwise the probed profile, after
// rewriting the file with it (a failed write is ignored). Probe errors pass through.
HardwareProfile loadHardwareProfile(std::string mxid);

} // namespace kx::Sensor
