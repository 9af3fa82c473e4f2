// Which chosen streams of a running camera went silent, whether the camera went silent
// altogether, and whether its sets come late. The camera library's threads tell the watch
// what arrived; the watch notes when by the host's clock, and the Max thread asks it. The
// device's own time stamps judge nothing here: they may jump, and each stream's frames come
// with their own.
#pragma once

#include "media/FrameType.h"
#include "sensor/StampRecord.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace kx::Sensor {

class StreamWatch {
public:
    // The host's steady clock, or a test's.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Longer than this without a frame or a stamp of a stream is that stream's silence, and
    // a set this much later than its frames' stamps is late.
    static constexpr std::chrono::nanoseconds silence = std::chrono::seconds(1);
    // Longer than this without any message is the device's silence: longer than the five
    // seconds between the device's reports on itself, so one that still reports is never
    // called silent.
    static constexpr std::chrono::seconds deviceSilence{6};

    // One frame: its stream and its sequence number, which its stamp shares.
    struct Frame {
        media::FrameType stream;
        std::int64_t sequence = 0;
    };

    // What a look found that it had not said before.
    struct Findings {
        media::FrameType silent;
        bool sentNothing = false;
        // Nonzero: the sets lag behind their stamps by over this many whole seconds.
        std::chrono::seconds setsLate{0};
    };

    // Watches the streams of `watched` among depth, color and ir.
    explicit StreamWatch(media::FrameType watched, Clock clock = &std::chrono::steady_clock::now)
        : watched_(watched), clock_(std::move(clock))
    {
    }

    // A set with these frames reached the host now.
    void arrived(std::span<const Frame> set);
    // The stamp of a frame (its attributes alone) reached the host now, whether or not the
    // frame reaches it in a set.
    void made(Frame stamp);
    // Any other message of the device reached the host now: the device is alive.
    void heard();

    // Looks now, by the host's clock.
    // - A stream is silent when neither a frame nor a stamp of it came for more than
    //   `silence`; one that never sent is timed from the first frame or stamp of any stream.
    //   Named with it are the streams whose last came over half that long ago (streams that
    //   stop together), each said again only after it sent again. While no frame or stamp of
    //   any stream came, a device heard from for longer than `deviceSilence` since the first
    //   look has every stream silent.
    // - The device is silent when nothing came for more than `deviceSilence` since the last
    //   message or, before any, since the first look; said again only after it sent.
    // - A look more than `silence` after the previous one finds that the host was away:
    //   nothing could reach it meanwhile, so streams and device are timed from no earlier
    //   than that look. When the gap before it was over `silence` too (a patch that looks
    //   seldom), only a gap longer than that one by over `lookSpread` of it finds it; looks
    //   as far apart as the ones before time from the first of them.
    // - The sets are late when one came more than `silence` after its frames' stamps, or when
    //   none came for that long while the stamps of every stream kept coming (held back);
    //   said again only after sets came on time for longer than `silence`.
    Findings look();

private:
    static constexpr std::array<media::FrameType, 3> streams{media::FrameType::depth, media::FrameType::color,
                                                             media::FrameType::ir};
    using HostTime = std::chrono::steady_clock::time_point;

    // By the host's clock, for one stream: its last set, its last stamp, since when its
    // stamps have come without a pause, and when its recent stamps came.
    struct Arrivals {
        std::optional<HostTime> set;
        std::optional<HostTime> stamp;
        HostTime stampsSince;
        StampRecord stamps;
    };

    // How much longer than `usual`, the gap before it, a gap between the looks of a patch
    // that looks seldom may be and still be its usual one: a quarter of it, as such a patch
    // may look unevenly, and at least half of `silence`, a timer's lateness on a busy host.
    static std::chrono::nanoseconds lookSpread(std::chrono::nanoseconds usual);
    // The index of `stream` in `streams`, or none.
    static std::optional<std::size_t> indexOf(media::FrameType stream);
    // The device was heard from at `now`; under the lock.
    void contact(HostTime now);
    // A frame or a stamp of stream `i` came at `now`; under the lock.
    void sent(std::size_t i, HostTime now);
    // Whether the stamps of every watched stream have kept coming for `silence` up to `now`.
    bool stampsFlowing(HostTime now) const;
    // How long the sets were held back at `now`: since the last set or, before any, since
    // the first frame, while the stamps kept coming; zero otherwise.
    std::chrono::nanoseconds heldBack(HostTime now) const;
    // The streams silent at `now` by the rules of `look`.
    media::FrameType silentStreams(HostTime now) const;
    // When something that came at `time` counts as having come: not before the host was back.
    HostTime heardBy(HostTime time) const;

    std::mutex mutex_;
    const media::FrameType watched_;
    const Clock clock_;
    std::array<Arrivals, streams.size()> arrivals_;
    std::optional<HostTime> firstFrame_;
    std::optional<HostTime> lastSet_;
    std::optional<HostTime> lastContact_;
    std::optional<HostTime> firstLook_;
    std::optional<HostTime> lastLook_;
    // The last look that found the host had been away, and the gap before the last look.
    std::optional<HostTime> back_;
    std::optional<std::chrono::nanoseconds> lastGap_;
    // Since when every set came on time.
    std::optional<HostTime> onTimeSince_;
    // The longest lateness of the sets not yet said.
    std::chrono::nanoseconds late_{0};
    media::FrameType reported_;
    bool deviceReported_ = false;
    bool lateReported_ = false;
};

// "depth", "color" and "infrared" for the streams of `streams`, joined by ", ".
std::string streamNames(media::FrameType streams);

} // namespace kx::Sensor
