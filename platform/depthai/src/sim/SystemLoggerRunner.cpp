#include "SystemLoggerRunner.hpp"

namespace daisim {

SystemLoggerRunner::SystemLoggerRunner(const dai::node::SystemLogger& node, const NodeContext& context)
    : context_(context)
{
    if (node.properties.rateHz > 0)
        schedule_.emplace(context.start, node.properties.rateHz);
}

void SystemLoggerRunner::tick(const Tick& tick, const Send& send)
{
    if (!schedule_)
        return;
    while (auto number = schedule_->next(tick.deviceTime))
        report(context_.device.systemInformation(), schedule_->time(*number), send);
}

void SystemLoggerRunner::report(const dai::SystemInformation& information, std::chrono::nanoseconds time,
                                const Send& send)
{
    auto message = std::make_shared<dai::SystemInformation>(information);
    message->setTimestampDevice(context_.clock.device(time));
    message->setTimestamp(context_.clock.host(time));
    message->setSequenceNum(sequence_++);
    send("out", std::move(message));
}

} // namespace daisim
