// A camera's profile, from its file in the per-user folder or, when the file cannot be
// used, from a probe that rewrites the file.
#pragma once

#include <string>

#include "sensor/HardwareProfile.h"

namespace kx::Sensor {

// The camera's file is its MxId followed by ".json" in the per-user folder. Returns the
// file's first profile (in key order) when the file reads as schema 0, version 5 or later,
// with at least one profile whose camera data can start the camera (ProfileCameras.h);
// otherwise the probed profile, after rewriting the file with it (a failed write is
// ignored). A file of more than 4 MiB is not read. A file that is too large, not JSON, not a
// profile, or whose profile cannot start the camera is named on the process logger's
// warnings with what is wrong in it. Probe errors pass through. An MxId
// that could name a file elsewhere (a path separator, "..", a control character) throws
// std::invalid_argument before anything is read, probed or written.
HardwareProfile loadHardwareProfile(std::string mxid);

// For a camera found to be another product than its profile file says (its MxId now names
// another camera, or it was given another identity): probes it and rewrites the file,
// as loadHardwareProfile does with a file it cannot use.
HardwareProfile reprobeHardwareProfile(const std::string& mxid);

} // namespace kx::Sensor
