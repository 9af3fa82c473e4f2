/*
 * Looks up the capture faults a tick carries for one stream: which frame fault covers the tick,
 * whether that fault drops the frame, how far the stream's times shift, and how a corrupting fault
 * spoils a frame already made. A tick without a fault table means no fault of any kind.
 */
#include "StreamFaults.hpp"

namespace daisim {

const FrameFault* frameFault(const Tick& tick, const std::string& stream)
{
    if (tick.faults == nullptr)
        return nullptr;
    // A fault covers ticks from fromTick on. With a tick count it stops before fromTick + ticks:
    // from 10 for 3 covers 10, 11 and 12. Without a count it never ends. The first matching fault
    // in list order wins.
    for (const auto& fault : tick.faults->frames)
        if (fault.stream == stream && tick.index >= fault.fromTick &&
            (!fault.ticks || tick.index < fault.fromTick + *fault.ticks))
            return &fault;
    return nullptr;
}

bool dropped(const Tick& tick, const std::string& stream)
{
    const auto* fault = frameFault(tick, stream);
    return fault != nullptr && fault->kind == FrameFault::Kind::Drop;
}

std::chrono::nanoseconds skew(const Tick& tick, const std::string& stream)
{
    if (tick.faults == nullptr)
        return std::chrono::nanoseconds(0);
    // A stream missing from the skew table is not shifted.
    auto found = tick.faults->skew.find(stream);
    return found == tick.faults->skew.end() ? std::chrono::nanoseconds(0) : found->second;
}

void corrupt(dai::ImgFrame& frame, const FrameFault* fault)
{
    if (fault == nullptr)
        return;
    switch (fault->kind) {
    case FrameFault::Kind::Drop:
        break;
    case FrameFault::Kind::ZeroWidth:
        frame.setWidth(0);
        break;
    case FrameFault::Kind::OneByteShort:
        // An empty buffer is left as it is rather than shortened.
        if (!frame.getData().empty())
            frame.getData().pop_back();
        break;
    case FrameFault::Kind::Bitstream:
        frame.setType(dai::ImgFrame::Type::BITSTREAM);
        break;
    }
}

} // namespace daisim
