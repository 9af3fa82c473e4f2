// A camera's profile, from its file in the per-user folder or, when the file cannot be
// used, from a probe that rewrites the file.
#pragma once

#include <string>

#include "sensor/HardwareProfile.h"

namespace kx::Sensor {

// The camera's file is its MxId followed by ".json" in the per-user folder. Returns the
// file's first profile (in key order) when the file reads as schema 0, version 5 or later,
// with at least one profile; otherwise the probed profile, after rewriting the file with it
// (a failed write is ignored). Probe errors pass through.
HardwareProfile loadHardwareProfile(std::string mxid);

} // namespace kx::Sensor
