// Which chosen streams of a running camera went silent. The camera library's threads tell
// the watch what arrived and when, by the device's own clock; the Max thread asks it.
#pragma once

#include "media/FrameType.h"

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace kx::Sensor {

class StreamWatch {
public:
    // Longer than this without a frame while the device still sends something is silence.
    static constexpr std::chrono::nanoseconds silence = std::chrono::seconds(1);

    // Watches the streams of `watched` among depth, color and ir.
    explicit StreamWatch(media::FrameType watched) noexcept : watched_(watched) {}

    // A frame of `stream` stamped `time` by the device.
    void arrived(media::FrameType stream, std::chrono::nanoseconds time);
    // Any message of the device stamped `time`: the device was alive then.
    void heard(std::chrono::nanoseconds time);

    // The watched streams whose newest frame (or, for one that never sent, the first
    // message heard) is more than `silence` older than the newest message heard, leaving
    // out those this call reported before and that have not sent since.
    media::FrameType newlySilent();

private:
    static constexpr std::array<media::FrameType, 3> streams{media::FrameType::depth, media::FrameType::color,
                                                             media::FrameType::ir};

    std::mutex mutex_;
    const media::FrameType watched_;
    std::optional<std::chrono::nanoseconds> first_;
    std::chrono::nanoseconds newest_{0};
    std::array<std::optional<std::chrono::nanoseconds>, streams.size()> lastFrame_;
    media::FrameType reported_;
};

// "depth", "color" and "infrared" for the streams of `streams`, joined by ", ".
std::string streamNames(media::FrameType streams);

} // namespace kx::Sensor
