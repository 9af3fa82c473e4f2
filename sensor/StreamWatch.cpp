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
    std::scoped_lock lock(mutex_);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (streams[i] != stream)
            continue;
        lastFrame_[i] = std::max(lastFrame_[i].value_or(time), time);
        // A stream that sends again is reported again when it stops again.
        reported_ = without(reported_, stream);
    }
    if (!first_)
        first_ = time;
    newest_ = std::max(newest_, time);
}

void StreamWatch::heard(std::chrono::nanoseconds time)
{
    std::scoped_lock lock(mutex_);
    if (!first_)
        first_ = time;
    newest_ = std::max(newest_, time);
}

media::FrameType StreamWatch::newlySilent()
{
    std::scoped_lock lock(mutex_);
    if (!first_)
        return media::FrameType::none;
    media::FrameType silent;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        if (!watched_.any(streams[i]) || reported_.any(streams[i]))
            continue;
        if (newest_ - lastFrame_[i].value_or(*first_) > silence)
            silent |= streams[i];
    }
    reported_ |= silent;
    return silent;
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
