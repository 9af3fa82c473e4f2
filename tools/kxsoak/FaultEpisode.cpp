/*
 * Builds one random camera fault at a time for the soak. start picks a kind and an end time and,
 * for every kind but an immediate unplug, fills a daisim::Faults and hands it to the camera; clear
 * sets an empty one. The streams a fault may name come from the camera's own fault stream lists,
 * with fixed names in their place while the graph's lists are empty. The episode also keeps when a
 * disconnected camera is due back and, for corrupt frames, the last corrupt tick and a short
 * label, which the driver uses to decide when the fault is over.
 */
#include "tools/kxsoak/FaultEpisode.h"

#include <fmt/format.h>

#include <optional>

namespace kxsoak {
namespace {

using namespace std::chrono_literals;

// The camera streams whose frames reach the box: depth, colour and infrared.
const std::vector<std::string> receivedStreams{"depth", "color", "rectifiedRight"};

// The streams a fault may name on the camera now: those of its cameras and IMU, and the
// output and input streams of the graph the box runs. Before the graph is known, the
// synchronised stream and the colour control, which every box's graph has, stand in.
struct CameraStreams {
    // "imu" is taken out of the capture list, and imu is true when that made the list shorter;
    // e.g. capture {"color", "imu"} gives cameras {"color"} and imu true.
    explicit CameraStreams(const daisim::DeviceHandle& camera)
    {
        const daisim::FaultStreams streams = camera.faultStreams();
        cameras = streams.capture;
        std::erase(cameras, "imu");
        imu = cameras.size() != streams.capture.size();
        outputs = streams.outputs.empty() ? std::vector<std::string>{"sync"} : streams.outputs;
        controls = streams.inputs.empty() ? std::vector<std::string>{"colorControl"} : streams.inputs;
    }
    std::vector<std::string> cameras;
    bool imu = false;
    std::vector<std::string> outputs;
    std::vector<std::string> controls;
};

// With no tick known this gives 0, so tick-based faults are placed from tick 0 on.
std::int64_t tickNow(const daisim::DeviceHandle& camera)
{
    return camera.nextTick().value_or(0);
}

} // namespace

const char* name(FaultKind kind)
{
    switch (kind) {
    case FaultKind::disconnect:
        return "disconnect and reappear";
    case FaultKind::droppedStream:
        return "dropped stream";
    case FaultKind::corruptFrame:
        return "corrupt frame";
    case FaultKind::skewedTimes:
        return "skewed time stamps";
    case FaultKind::jumpingTimes:
        return "jumping time stamps";
    case FaultKind::failingControl:
        return "failing control send";
    case FaultKind::stalledDelivery:
        return "stalled delivery";
    case FaultKind::lateDelivery:
        return "late and reordered delivery";
    case FaultKind::inertialFault:
        return "accelerometer fault";
    }
    return "?";
}

// Built once; start picks one kind from it for each episode.
const std::vector<FaultKind>& allFaultKinds()
{
    static const std::vector<FaultKind> kinds{FaultKind::disconnect,     FaultKind::droppedStream,
                                              FaultKind::corruptFrame,   FaultKind::skewedTimes,
                                              FaultKind::jumpingTimes,   FaultKind::failingControl,
                                              FaultKind::stalledDelivery, FaultKind::lateDelivery,
                                              FaultKind::inertialFault};
    return kinds;
}

FaultEpisode FaultEpisode::start(daisim::DeviceHandle& camera, Random& random, Clock::time_point now,
                                 std::size_t& corruptions)
{
    FaultEpisode episode;
    episode.kind_ = random.pick(allFaultKinds());
    // Each episode lasts 300 to 4000 ms unless its kind stretches it; back_ stays now except for
    // disconnects.
    episode.ends_ = now + std::chrono::milliseconds(random.between(300, 4000));
    episode.back_ = now;
    // Read once, so every tick offset below counts from the same tick.
    const std::int64_t tick = tickNow(camera);
    const CameraStreams has(camera);
    const auto& cameraStreams = has.cameras;
    const auto& outputStreams = has.outputs;
    const auto& controlStreams = has.controls;
    daisim::Faults faults;
    switch (episode.kind_) {
    case FaultKind::disconnect: {
        const auto reappear = std::chrono::milliseconds(random.between(100, 3000));
        // Half of the disconnects unplug the camera directly and give no fault to set; the other
        // half arm a disconnect at a tick.
        if (random.chance(0.5)) {
            camera.disconnect(reappear);
            episode.description_ = fmt::format("unplugged now, back after {} ms", reappear.count());
            episode.back_ = now + reappear;
        } else {
            // At a tick soon, while the graph runs; a closed camera keeps it armed.
            const std::int64_t at = tick + random.between(0, 30);
            faults.disconnect = daisim::DisconnectFault{at, reappear};
            episode.description_ = fmt::format("unplugged at tick {}, back after {} ms", at, reappear.count());
            // A second is added for the wait until the armed tick.
            episode.back_ = now + 1s + reappear;
        }
        // The episode lasts at least until the camera is due back; e.g. an end at 400 ms and a
        // return at 2100 ms give an end at 2100 ms.
        episode.ends_ = std::max(episode.ends_, episode.back_);
        break;
    }
    case FaultKind::droppedStream: {
        // About 85 in 100 drops hit a camera stream, and "imu" is named only when the camera has
        // one. Empty ticks mean the drop lasts until the faults are cleared.
        const auto& stream = random.chance(0.85) || !has.imu ? random.pick(cameraStreams) : std::string("imu");
        std::optional<std::int64_t> ticks;
        if (random.chance(0.5))
            ticks = random.between(1, 60);
        faults.frames.push_back({stream, daisim::FrameFault::Kind::Drop, tick, ticks});
        episode.description_ = fmt::format("{} frames dropped from tick {} {}", stream, tick,
                                           ticks ? fmt::format("for {} ticks", *ticks) : std::string("on"));
        break;
    }
    case FaultKind::corruptFrame: {
        static const std::vector<std::pair<daisim::FrameFault::Kind, const char*>> kinds{
            {daisim::FrameFault::Kind::ZeroWidth, "zero width"},
            {daisim::FrameFault::Kind::OneByteShort, "one byte short"},
            {daisim::FrameFault::Kind::Bitstream, "typed BITSTREAM"}};
        // Every stream and every kind within three turns, every pair within nine.
        const std::size_t turn = corruptions++;
        const auto& stream = receivedStreams[turn % receivedStreams.size()];
        // The kind index adds one for each full round of streams: turns 0, 3 and 6 give depth with
        // zero width, one byte short and typed BITSTREAM.
        const auto& [kind, text] = kinds[(turn + turn / receivedStreams.size()) % kinds.size()];
        const std::int64_t from = tick + random.between(0, 10);
        const std::int64_t ticks = random.between(1, 5);
        faults.frames.push_back({stream, kind, from, ticks});
        // The last corrupt tick is inclusive: from 20 for 3 ticks gives 22.
        episode.lastCorruptTick_ = from + ticks - 1;
        episode.corruption_ = fmt::format("{} {}", stream, text);
        episode.description_ = fmt::format("{} frames {} at ticks {} to {}", stream, text, from, from + ticks - 1);
        break;
    }
    case FaultKind::skewedTimes: {
        const auto& stream = random.pick(cameraStreams);
        // A shift of up to 250 ms either way, in microseconds.
        const auto shift = std::chrono::microseconds(random.between(-250000, 250000));
        faults.skew[stream] = shift;
        episode.description_ = fmt::format("{} capture times shifted by {} us", stream, shift.count());
        break;
    }
    case FaultKind::jumpingTimes: {
        const auto& stream = random.chance(0.8) ? std::string("sync") : random.pick(outputStreams);
        const std::int64_t at = tick + random.between(0, 10);
        if (random.chance(0.3)) {
            // A repeated time stamp carries no jump, so its shift is zero.
            faults.timestamps.push_back({stream, daisim::TimestampFault::Kind::Duplicate, at, 0ns});
            episode.description_ = fmt::format("{} time of tick {} repeats the one before", stream, at);
        } else {
            // Jumps are picked from this fixed list, backward and forward, in nanoseconds.
            static const std::vector<std::int64_t> jumps{-3600000000000, -5000000000, -1000000000, -40000000,
                                                         -1000000,       1000,        40000000,    1000000000,
                                                         60000000000,    86400000000000};
            const auto jump = std::chrono::nanoseconds(random.pick(jumps));
            faults.timestamps.push_back({stream, daisim::TimestampFault::Kind::Jump, at, jump});
            episode.description_ = fmt::format("{} times jump by {} ns from tick {}", stream, jump.count(), at);
        }
        break;
    }
    case FaultKind::failingControl: {
        const auto& stream = random.pick(controlStreams);
        // The send throws after 0 to 3 more successful writes.
        const int after = static_cast<int>(random.between(0, 3));
        faults.controlSendThrows = daisim::ControlSendFault{stream, after, "Control send failed (soak)"};
        episode.description_ = fmt::format("the link of {} fails after {} more writes", stream, after);
        break;
    }
    case FaultKind::stalledDelivery: {
        // A control stream the camera stops reading fills its queue: the box must refuse
        // controls then, never wait for the camera.
        const auto& stream = random.chance(0.7)   ? std::string("sync")
                             : random.chance(0.5) ? random.pick(outputStreams)
                                                  : random.pick(controlStreams);
        const std::int64_t from = tick + random.between(0, 10);
        const auto lasting = std::chrono::milliseconds(random.between(100, 2500));
        faults.stalls.push_back({stream, from, lasting});
        episode.description_ = fmt::format("{} stalls from tick {} for {} ms", stream, from, lasting.count());
        // The episode lasts at least the stall plus 500 ms, so the stall is over before the fault
        // is cleared; a 2500 ms stall gives an end no sooner than 3000 ms.
        episode.ends_ = std::max(episode.ends_, now + lasting + 500ms);
        break;
    }
    case FaultKind::lateDelivery: {
        // About eight in ten delays hit "sync", the rest an output stream of the graph.
        const auto& stream = random.chance(0.8) ? std::string("sync") : random.pick(outputStreams);
        const auto delay = std::chrono::milliseconds(random.between(0, 400));
        const int reorder = static_cast<int>(random.between(0, 4));
        faults.delivery.push_back({stream, delay, reorder});
        episode.description_ = fmt::format("{} messages {} ms late, every {}th held back", stream, delay.count(), reorder);
        break;
    }
    case FaultKind::inertialFault: {
        daisim::ImuFault& imu = faults.imu;
        switch (random.between(0, 2)) {
        case 0:
            imu.zeros = true;
            episode.description_ = "accelerometer reads zeros";
            break;
        case 1:
            imu.stopAfter = random.between(0, 50);
            episode.description_ = fmt::format("accelerometer stops after {} samples", *imu.stopAfter);
            break;
        default:
            imu.noise = random.uniform(0, 50);
            imu.bias = {random.uniform(-20, 20), random.uniform(-20, 20), random.uniform(-20, 20)};
            // The noise seed is drawn from the episode's generator, so the noise follows the run's
            // seed.
            imu.seed = static_cast<std::uint32_t>(random.next());
            episode.description_ = fmt::format("accelerometer noise {:.1f} m/s2, bias {:.1f} {:.1f} {:.1f}", imu.noise,
                                               imu.bias[0], imu.bias[1], imu.bias[2]);
            break;
        }
        break;
    }
    }
    // An immediate unplug has already gone through camera.disconnect and leaves faults empty, so
    // nothing is set for it.
    if (episode.kind_ != FaultKind::disconnect || faults.disconnect)
        camera.setFaults(faults);
    return episode;
}

void FaultEpisode::clear(daisim::DeviceHandle& camera)
{
    // An empty fault set takes away whatever start set, as endFault does before any reopening or
    // recovery.
    camera.setFaults({});
}

} // namespace kxsoak
