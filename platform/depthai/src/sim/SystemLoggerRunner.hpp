// The SystemLogger: at its rate of the device clock, the device's thermal and load state
// as SystemInformation on "out", without time stamps or sequence number, as the device's
// wire carries it; a rate of 0 sends nothing.
#pragma once

#include <optional>

#include "FrameSchedule.hpp"
#include "NodeContext.hpp"
#include "NodeRunner.hpp"
#include "depthai/pipeline/datatype/SystemInformation.hpp"
#include "depthai/pipeline/node/SystemLogger.hpp"

namespace daisim {

class SystemLoggerRunner : public NodeRunner {
public:
    SystemLoggerRunner(const dai::node::SystemLogger& node, const NodeContext& context);
    void tick(const Tick& tick, const Send& send) override;
    void skipPast(std::chrono::nanoseconds time) override
    {
        if (schedule_)
            schedule_->skipPast(time);
    }
    // One report now, whatever the rate.
    void report(const dai::SystemInformation& information, const Send& send);

private:
    const NodeContext& context_;
    std::optional<FrameSchedule> schedule_;
};

} // namespace daisim
