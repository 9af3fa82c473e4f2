#include "sensor/DepthaiEnvironment.h"

#include "media/UMatmeta.h"
#include "sensor/DeviceFrame.h"
#include "utility/Environment.h"
#include "utility/Errors.h"

#include <depthai/pipeline/datatype/ImgFrame.hpp>

#include <cstdlib>
#include <memory>

namespace kx::Sensor {
namespace {

constexpr const char* searchTimeoutVariable = "DEPTHAI_SEARCH_TIMEOUT";
// Time for a camera that is still booting, or reached over the network, to answer.
constexpr const char* searchTimeoutMs = "6000";

} // namespace

void initDepthaiEnvironment()
{
    if (utility::getEnvironmentVariable(searchTimeoutVariable).empty()) {
        // One call sets what both the process and the C runtime read on this system.
        if (::setenv(searchTimeoutVariable, searchTimeoutMs, 1) != 0)
            throw EnvVarError();
    }
    media::FrameVisitors::add<std::shared_ptr<dai::ImgFrame>>(&visitImgFrame);
}

} // namespace kx::Sensor
