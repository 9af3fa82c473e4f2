#include "sensor/ProcessorThreads.h"

#include <algorithm>
#include <thread>

#include <unistd.h>

namespace kx::Sensor {
namespace {

int countProcessorThreads()
{
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const long hardware = static_cast<long>(std::thread::hardware_concurrency());
    return static_cast<int>(std::max(std::min(hardware, online), 1L));
}

// Counted at load, so every table of the process is striped alike.
[[maybe_unused]] const int loadTimeCount = processorThreadCount();

} // namespace

int processorThreadCount()
{
    static const int count = countProcessorThreads();
    return count;
}

} // namespace kx::Sensor
