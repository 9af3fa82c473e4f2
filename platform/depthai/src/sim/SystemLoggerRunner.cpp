/*
 * Sends the device's system information on "out" on a FrameSchedule of the device clock that
 * starts at the context's start time. With a rate of 0 or below no schedule exists, and tick does
 * nothing.
 */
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
    // Sends one report each time next answers true for this device time, so a late tick can send
    // several at once.
    while (schedule_->next(tick.deviceTime))
        report(context_.device.systemInformation(), send);
}

void SystemLoggerRunner::report(const dai::SystemInformation& information, const Send& send)
{
    // As on the wire: the loads and temperatures alone, no time stamps nor sequence number.
    auto message = std::make_shared<dai::SystemInformation>();
    // Copying field by field leaves the new message's time stamps and sequence number at their
    // defaults.
    message->ddrMemoryUsage = information.ddrMemoryUsage;
    message->cmxMemoryUsage = information.cmxMemoryUsage;
    message->leonCssMemoryUsage = information.leonCssMemoryUsage;
    message->leonMssMemoryUsage = information.leonMssMemoryUsage;
    message->leonCssCpuUsage = information.leonCssCpuUsage;
    message->leonMssCpuUsage = information.leonMssCpuUsage;
    message->chipTemperature = information.chipTemperature;
    send("out", std::move(message));
}

} // namespace daisim
