// Runs a probe script: sends its bytes on its output when the graph starts, as a script
// runs on the device's processor without waiting for frames (so a probe is answered in step
// mode without a step), and then at the first tick after each (time-scaled) sleep. Faults
// make it silent or change the bytes.
#pragma once

#include <optional>

#include "DeviceClock.hpp"
#include "NodeRunner.hpp"
#include "ProbeScript.hpp"
#include "daisim/Faults.hpp"

namespace daisim {

class ScriptRunner : public NodeRunner {
public:
    ScriptRunner(ProbeScript script, const Faults& faults, const DeviceClock& clock);
    void begin(const Tick& tick, const Send& send) override;
    void tick(const Tick& tick, const Send& send) override;

private:
    void pass(std::chrono::nanoseconds deviceTime, const Send& send);

    ProbeScript script_;
    const DeviceClock& clock_;
    bool silent_;
    std::optional<std::chrono::nanoseconds> next_;
    std::int64_t sequence_ = 0;
};

} // namespace daisim
