#include "sensor/StreamWatch.h"

#include "media/MalformedFrame.h"

#include <algorithm>

namespace kx::Sensor {
namespace {

media::FrameType without(media::FrameType flags, media::FrameType removed)
{
    return media::FrameType(flags.value() & ~removed.value());
}

} // namespace

std::chrono::nanoseconds StreamWatch::lookSpread(std::chrono::nanoseconds usual)
{
    return std::max<std::chrono::nanoseconds>(silence / 2, usual / 4);
}

std::optional<std::size_t> StreamWatch::indexOf(media::FrameType stream)
{
    for (std::size_t i = 0; i < streams.size(); ++i)
        if (streams[i] == stream)
            return i;
    return std::nullopt;
}

void StreamWatch::arrived(std::span<const Frame> set)
{
    const HostTime now = clock_();
    std::scoped_lock lock(mutex_);
    // The pause this set ends counts before the set does.
    std::chrono::nanoseconds late = heldBack(now);
    for (const Frame& frame : set) {
        const auto i = indexOf(frame.stream);
        if (!i)
            continue;
        Arrivals& stream = arrivals_[*i];
        if (const auto stamped = stream.stamps.cameBy(frame.sequence))
            late = std::max(late, now - *stamped);
        stream.set = std::max(stream.set.value_or(now), now);
        sent(*i, now);
    }
    lastSet_ = std::max(lastSet_.value_or(now), now);
    if (late > silence) {
        // Late sets still on their way come among on-time ones once a delay ends; one on
        // time between them ends nothing.
        onTimeSince_.reset();
        if (!lateReported_)
            late_ = std::max(late_, late);
    } else if (!onTimeSince_) {
        onTimeSince_ = now;
    } else if (now - *onTimeSince_ > silence) {
        lateReported_ = false;
    }
    contact(now);
}

void StreamWatch::made(Frame stamp)
{
    const HostTime now = clock_();
    std::scoped_lock lock(mutex_);
    if (const auto i = indexOf(stamp.stream)) {
        Arrivals& stream = arrivals_[*i];
        if (!stream.stamp || now - *stream.stamp > silence / 2)
            stream.stampsSince = now;
        stream.stamp = std::max(stream.stamp.value_or(now), now);
        stream.stamps.note(stamp.sequence, now);
        sent(*i, now);
    }
    contact(now);
}

void StreamWatch::heard()
{
    const HostTime now = clock_();
    std::scoped_lock lock(mutex_);
    contact(now);
}

void StreamWatch::contact(HostTime now)
{
    // Two threads may read the clock and lock in either order.
    lastContact_ = std::max(lastContact_.value_or(now), now);
    deviceReported_ = false;
}

void StreamWatch::sent(std::size_t i, HostTime now)
{
    firstFrame_ = std::min(firstFrame_.value_or(now), now);
    // A stream that sends again is reported again when it stops again.
    reported_ = without(reported_, streams[i]);
}

bool StreamWatch::stampsFlowing(HostTime now) const
{
    bool any = false;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (!watched_.any(streams[i]))
            continue;
        const Arrivals& stream = arrivals_[i];
        if (!stream.stamp || now - *stream.stamp > silence / 2 || now - stream.stampsSince < silence)
            return false;
        any = true;
    }
    return any;
}

std::chrono::nanoseconds StreamWatch::heldBack(HostTime now) const
{
    const std::optional<HostTime> since = lastSet_ ? lastSet_ : firstFrame_;
    if (!since || now - *since <= silence || !stampsFlowing(now))
        return std::chrono::nanoseconds(0);
    return now - *since;
}

StreamWatch::HostTime StreamWatch::heardBy(HostTime time) const
{
    return back_ ? std::max(time, *back_) : time;
}

media::FrameType StreamWatch::silentStreams(HostTime now) const
{
    media::FrameType all;
    for (const media::FrameType& stream : streams)
        if (watched_.any(stream))
            all |= stream;
    // Cameras start their streams a while after the device first reports; a device that
    // reports and never sends a frame is not left unsaid for ever.
    if (!firstFrame_)
        return lastContact_ && now - heardBy(*firstLook_) > deviceSilence ? all : media::FrameType::none;
    media::FrameType stopped, stopping;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (!all.any(streams[i]))
            continue;
        const Arrivals& stream = arrivals_[i];
        const auto age =
            now - heardBy(std::max(stream.set.value_or(*firstFrame_), stream.stamp.value_or(*firstFrame_)));
        if (age > silence)
            stopped |= streams[i];
        else if (age > silence / 2)
            stopping |= streams[i];
    }
    // Streams that stop together (a device gone quiet) are named together though their last
    // frames came a little apart.
    return stopped != media::FrameType::none ? stopped | stopping : media::FrameType::none;
}

StreamWatch::Findings StreamWatch::look()
{
    const HostTime now = clock_();
    std::scoped_lock lock(mutex_);
    if (!firstLook_)
        firstLook_ = now;
    // The Max thread looks at every bang; a long pause between two looks is a host that was
    // away (stopped, or too busy to run), and with it the threads that hear the device. A
    // patch that looks seldom pauses as long at every look: its host was away only when a
    // gap is longer than the one before by more than the spread of its looks.
    if (lastLook_) {
        const std::chrono::nanoseconds gap = now - *lastLook_;
        const bool seldom = lastGap_ && *lastGap_ > silence;
        if (gap > silence && (!seldom || gap - *lastGap_ > lookSpread(*lastGap_)))
            back_ = now;
        lastGap_ = gap;
    }
    lastLook_ = std::max(lastLook_.value_or(now), now);
    Findings found;
    if (!deviceReported_ && now - heardBy(lastContact_.value_or(*firstLook_)) > deviceSilence)
        found.sentNothing = deviceReported_ = true;
    found.silent = without(silentStreams(now), reported_);
    reported_ |= found.silent;
    if (!lateReported_) {
        const std::chrono::nanoseconds late = std::max(late_, heldBack(now));
        if (late > silence) {
            found.setsLate = std::chrono::floor<std::chrono::seconds>(late);
            lateReported_ = true;
            late_ = std::chrono::nanoseconds(0);
        }
    }
    return found;
}

std::string streamNames(media::FrameType streams)
{
    std::string names;
    for (const media::FrameType& stream : {media::FrameType::depth, media::FrameType::color, media::FrameType::ir}) {
        if (!streams.any(stream))
            continue;
        if (!names.empty())
            names += ", ";
        names += media::streamName(stream);
    }
    return names;
}

} // namespace kx::Sensor
