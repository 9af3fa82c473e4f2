#include "ScriptRunner.hpp"

#include "TimeScale.hpp"
#include "depthai/pipeline/datatype/Buffer.hpp"

namespace daisim {

ScriptRunner::ScriptRunner(ProbeScript script, const Faults& faults, const DeviceClock& clock)
    : script_(std::move(script)), clock_(clock), silent_(faults.probeSilent)
{
    if (faults.probeBytes)
        script_.bytes = *faults.probeBytes;
}

void ScriptRunner::tick(const Tick& tick, const Send& send)
{
    if (silent_ || (next_ && tick.deviceTime < *next_))
        return;
    auto buffer = std::make_shared<dai::Buffer>();
    buffer->setData(script_.bytes);
    buffer->setTimestampDevice(clock_.device(tick.deviceTime));
    buffer->setTimestamp(clock_.host(tick.deviceTime));
    buffer->setSequenceNum(sequence_++);
    next_ = tick.deviceTime + scaled(script_.sleep);
    send(script_.output, std::move(buffer));
}

} // namespace daisim
