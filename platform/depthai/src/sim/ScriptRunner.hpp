// Runs a probe script: sends its bytes on its output at the first tick and then once per
// (time-scaled) sleep. Faults make it silent or change the bytes.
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
    void tick(const Tick& tick, const Send& send) override;

private:
    ProbeScript script_;
    const DeviceClock& clock_;
    bool silent_;
    std::optional<std::chrono::nanoseconds> next_;
    std::int64_t sequence_ = 0;
};

} // namespace daisim
