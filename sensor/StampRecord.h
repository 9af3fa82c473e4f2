// When the stamps of one stream's newest frames reached the host, by the frames' sequence
// numbers, which a frame's stamp and the frame in its set share: how long a set took after
// its stamps, timed by the host's clock alone.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kx::Sensor {

class StampRecord {
public:
    using HostTime = std::chrono::steady_clock::time_point;
    // Over two seconds of frames at the cameras' fastest rate (120 per second), so that a
    // set more than a second late is still found.
    static constexpr std::size_t capacity = 256;

    // The stamp of frame `sequence` came at `time`; the oldest kept goes when full.
    void note(std::int64_t sequence, HostTime time);

    // By when the stamp of frame `sequence` had come: when it came or, when it was lost or is
    // no longer kept, when the first stamp of a later frame came. Nothing when no stamp of it
    // nor of a later frame came yet.
    std::optional<HostTime> cameBy(std::int64_t sequence) const;

private:
    struct Entry {
        std::int64_t sequence;
        HostTime time;
    };
    std::array<Entry, capacity> entries_{};
    std::size_t next_ = 0;
    std::size_t size_ = 0;
};

} // namespace kx::Sensor
