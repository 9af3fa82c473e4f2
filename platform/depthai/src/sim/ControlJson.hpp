// Controls and stereo configurations written as JSON, for the graph snapshot and the
// control log. A camera control lists only the settings that were set.
#pragma once

#include <nlohmann/json.hpp>

#include "depthai/pipeline/datatype/CameraControl.hpp"
#include "depthai/pipeline/datatype/StereoDepthConfig.hpp"

namespace daisim {

nlohmann::json describe(const dai::CameraControl& control);
nlohmann::json describe(const dai::StereoDepthConfig& config);

} // namespace daisim
