#include "sensor/HostStream.h"

namespace kx::Sensor {

std::shared_ptr<dai::DataOutputQueue> takeHostStream(dai::Device& device, const std::string& stream)
{
    auto queue = device.getOutputQueue(stream, 1, false);
    // Last, after both options: a reader that waits now waits on the old ones.
    static_cast<void>(queue->tryGetAll());
    return queue;
}

} // namespace kx::Sensor
