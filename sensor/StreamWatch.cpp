#include "sensor/StreamWatch.h"

#include <algorithm>
#include <utility>

namespace kx::Sensor {
namespace {

media::FrameType without(media::FrameType flags, media::FrameType removed)
{
    return media::FrameType(flags.value() & ~removed.value());
}

} // namespace

void StreamWatch::arrived(media::FrameType stream, std::chrono::nanoseconds time)
{
    const HostTime now = clock_();
    std::scoped_lock lock(mutex_);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (streams[i] != stream)
            continue;
        arrived_[i] = std::max(arrived_[i].value_or(time), time);
        made_[i] = std::max(made_[i].value_or(time), time);
        // A stream that sends again is reported again when it stops again.
        reported_ = without(reported_, stream);
    }
    contact(time, now);
}

void StreamWatch::made(media::FrameType stream, std::chrono::nanoseconds time)
{
    const HostTime now = clock_();
    std::scoped_lock lock(mutex_);
    for (std::size_t i = 0; i < streams.size(); ++i)
        if (streams[i] == stream)
            made_[i] = std::max(made_[i].value_or(time), time);
    contact(time, now);
}

void StreamWatch::heard(std::chrono::nanoseconds time)
{
    const HostTime now = clock_();
    std::scoped_lock lock(mutex_);
    contact(time, now);
}

void StreamWatch::contact(Time time, HostTime now)
{
    if (!first_)
        first_ = time;
    newest_ = std::max(newest_, time);
    // Two threads may stamp and lock in either order.
    lastContact_ = std::max(lastContact_.value_or(now), now);
    deviceReported_ = false;
}

StreamWatch::Silence StreamWatch::newlySilent()
{
    const HostTime now = clock_();
    std::scoped_lock lock(mutex_);
    if (!firstLook_)
        firstLook_ = now;
    Silence said;
    if (!deviceReported_ && now - lastContact_.value_or(*firstLook_) > deviceSilence)
        said.device = deviceReported_ = true;
    if (!first_)
        return said;
    const Time sinceContact = std::max(Time(0), std::chrono::duration_cast<Time>(now - *lastContact_));
    const auto age = [&](const std::optional<Time>& newest) { return newest_ - newest.value_or(*first_) + sinceContact; };
    media::FrameType stopped, stopping, heldBack;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (!watched_.any(streams[i]))
            continue;
        if (age(made_[i]) > silence)
            stopped |= streams[i];
        else if (age(made_[i]) > silence / 2)
            stopping |= streams[i];
        if (age(arrived_[i]) > silence)
            heldBack |= streams[i];
    }
    // A stream that stops holds back every set, so the sets of the others go stale with it:
    // those the device still makes are not the ones that stopped. While one it no longer
    // makes is on its way to silence, the sets' staleness names nothing yet; streams that
    // stop together (a device gone quiet) are named together though their last frames came
    // a few milliseconds apart.
    const media::FrameType silent = stopped != media::FrameType::none    ? stopped | stopping
                                    : stopping != media::FrameType::none ? media::FrameType::none
                                                                         : heldBack;
    said.streams = without(silent, reported_);
    reported_ |= said.streams;
    return said;
}

std::string streamNames(media::FrameType streams)
{
    std::string names;
    for (const auto& [stream, name] : {std::pair{media::FrameType::depth, "depth"},
                                       std::pair{media::FrameType::color, "color"},
                                       std::pair{media::FrameType::ir, "infrared"}}) {
        if (!streams.any(stream))
            continue;
        if (!names.empty())
            names += ", ";
        names += name;
    }
    return names;
}

} // namespace kx::Sensor
