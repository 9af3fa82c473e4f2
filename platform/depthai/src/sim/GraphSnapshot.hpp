// A JSON record of a started graph: every node with its settings (initial controls and
// stereo configuration included) and inputs, and every link.
#pragma once

#include <nlohmann/json.hpp>

#include "depthai/pipeline/Pipeline.hpp"

namespace daisim {

nlohmann::json graphSnapshot(const dai::Pipeline& pipeline);

} // namespace daisim
