/*
 * Sends a probe script's bytes as Buffers stamped with device and host time from the device clock,
 * and keeps the due time of the next send.
 */
#include "ScriptRunner.hpp"

#include "TimeScale.hpp"
#include "depthai/pipeline/datatype/Buffer.hpp"

namespace daisim {

ScriptRunner::ScriptRunner(ProbeScript script, const Faults& faults, const DeviceClock& clock)
    : script_(std::move(script)), clock_(clock), silent_(faults.probeSilent)
{
    // Fault bytes replace the script's bytes for every send.
    if (faults.probeBytes)
        script_.bytes = *faults.probeBytes;
}

void ScriptRunner::begin(const Tick& tick, const Send& send) { pass(tick.deviceTime, send); }

void ScriptRunner::tick(const Tick& tick, const Send& send)
{
    if (!next_ || tick.deviceTime >= *next_)
        pass(tick.deviceTime, send);
}

void ScriptRunner::pass(std::chrono::nanoseconds deviceTime, const Send& send)
{
    // The due time is set before the silent check, so a silent runner keeps its schedule. A pass
    // at 10 s with a 0.5 s sleep sends next at the first tick at or after 10 s plus the scaled 0.5
    // s.
    next_ = deviceTime + scaled(script_.sleep);
    if (silent_)
        return;
    auto buffer = std::make_shared<dai::Buffer>();
    buffer->setData(script_.bytes);
    buffer->setTimestampDevice(clock_.device(deviceTime));
    buffer->setTimestamp(clock_.host(deviceTime));
    // Sequence numbers start at 0 and rise by one per send.
    buffer->setSequenceNum(sequence_++);
    send(script_.output, std::move(buffer));
}

} // namespace daisim
