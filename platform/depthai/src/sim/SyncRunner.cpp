/*
 * Groups one message from each linked input of a Sync node into a MessageGroup once their device
 * times lie within the threshold. receive keeps the latest message of each input in held_. When
 * every input holds one, the spread between the earliest and the latest decides whether the group
 * is sent or the earliest is discarded. Groups sent get consecutive sequence numbers from 0.
 */
#include "SyncRunner.hpp"

#include <algorithm>
#include <stdexcept>

#include "depthai/pipeline/datatype/MessageGroup.hpp"

namespace daisim {

SyncRunner::SyncRunner(const dai::node::Sync& node, std::set<std::string> inputs, const NodeContext& context)
    : inputs_(std::move(inputs)), threshold_(node.properties.syncThresholdNs)
{
    // Only unlimited attempts (-1) are modelled. A limited count is refused only when "out" is
    // linked, so an unused node still builds.
    if (node.properties.syncAttempts != -1 && context.linked("out"))
        throw std::logic_error("Sync with a limited number of attempts is not simulated");
}

void SyncRunner::receive(const std::string& input, const std::shared_ptr<dai::ADatatype>& message, const Tick& tick,
                         const Send& send)
{
    auto buffer = std::dynamic_pointer_cast<dai::Buffer>(message);
    if (!buffer)
        throw std::logic_error("Sync takes messages with time stamps only");
    // A newer message on the same input replaces the one held there.
    held_[input] = std::move(buffer);
    if (held_.size() < inputs_.size())
        return;
    auto byTime = [](const auto& a, const auto& b) {
        return a.second->getTimestampDevice() < b.second->getTimestampDevice();
    };
    const auto [earliest, latest] = std::minmax_element(held_.begin(), held_.end(), byTime);
    // With a threshold of 10 ms and messages held at 100 and 115 ms, the spread is 15 ms, so the
    // 100 ms message goes and the group waits for a new one on that input.
    if (latest->second->getTimestampDevice() - earliest->second->getTimestampDevice() > threshold_) {
        held_.erase(earliest);
        return;
    }
    auto group = std::make_shared<dai::MessageGroup>();
    // The device stamps a group when it sends it, at the tick: no member need carry that
    // time. The host stamp keeps the members' offset between the two clocks.
    const auto sent = std::chrono::duration_cast<dai::TimePoint::duration>(tick.deviceTime);
    const auto& member = *earliest->second;
    group->setTimestampDevice(dai::TimePoint(sent));
    // Shifts the earliest member's host time by as much as its device time moves. A member at
    // device 5 ms and host 1005 ms, sent at 8 ms, gives host 1008 ms.
    group->setTimestamp(member.getTimestamp() + (dai::TimePoint(sent) - member.getTimestampDevice()));
    group->setSequenceNum(sequence_++);
    for (const auto& [name, member] : held_)
        group->add(name, member);
    // Clearing makes the next group start from nothing.
    held_.clear();
    send("out", std::move(group));
}

} // namespace daisim
