// Which chosen streams of a running camera went silent, and whether the camera went silent
// altogether. The camera library's threads tell the watch what arrived and when by the
// device's own clock; the watch notes when by the host's clock, and the Max thread asks it.
#pragma once

#include "media/FrameType.h"

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace kx::Sensor {

class StreamWatch {
public:
    // The host's steady clock, or a test's.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Longer than this without a frame of a stream is that stream's silence.
    static constexpr std::chrono::nanoseconds silence = std::chrono::seconds(1);
    // Longer than this without any message is the device's silence: longer than the five
    // seconds between the device's reports on itself, so one that still reports is never
    // called silent.
    static constexpr std::chrono::seconds deviceSilence{6};

    // What a look found that it had not said before.
    struct Silence {
        media::FrameType streams;
        bool device = false;
    };

    // Watches the streams of `watched` among depth, color and ir.
    explicit StreamWatch(media::FrameType watched, Clock clock = &std::chrono::steady_clock::now)
        : watched_(watched), clock_(std::move(clock))
    {
    }

    // A frame of `stream` stamped `time` by the device reached the host in a set.
    void arrived(media::FrameType stream, std::chrono::nanoseconds time);
    // The device says it made a frame of `stream` at `time` (its stamp alone), whether or not
    // the frame reached the host in a set.
    void made(media::FrameType stream, std::chrono::nanoseconds time);
    // Any other message of the device stamped `time`: the device was alive then.
    void heard(std::chrono::nanoseconds time);

    // Looks now. A stream is silent when its newest frame is more than `silence` old: its
    // age is how much older it is than the newest message (by the device's clock) plus the
    // time since the last message came (by the host's). Named are the streams the device no
    // longer makes, with those whose stamps are over half that old; when it still makes
    // every one of them (none of their stamps is even half that old) and only their sets
    // fail to arrive, all whose sets are that old. A stream
    // said is said again only after it arrived again. The device is silent when nothing came
    // for more than `deviceSilence` since the last message or, before any, since the first
    // look; said again only after it sent something.
    Silence newlySilent();

private:
    static constexpr std::array<media::FrameType, 3> streams{media::FrameType::depth, media::FrameType::color,
                                                             media::FrameType::ir};
    using Time = std::chrono::nanoseconds;
    using HostTime = std::chrono::steady_clock::time_point;

    // The device was heard from at `time` by its clock; under the lock, with the host's now.
    void contact(Time time, HostTime now);

    std::mutex mutex_;
    const media::FrameType watched_;
    const Clock clock_;
    // By the device's clock: the first and the newest message, and each stream's newest
    // frame that arrived in a set and that the device made.
    std::optional<Time> first_;
    Time newest_{0};
    std::array<std::optional<Time>, streams.size()> arrived_;
    std::array<std::optional<Time>, streams.size()> made_;
    // By the host's clock: when the last message came, and the first look.
    std::optional<HostTime> lastContact_;
    std::optional<HostTime> firstLook_;
    media::FrameType reported_;
    bool deviceReported_ = false;
};

// "depth", "color" and "infrared" for the streams of `streams`, joined by ", ".
std::string streamNames(media::FrameType streams);

} // namespace kx::Sensor
