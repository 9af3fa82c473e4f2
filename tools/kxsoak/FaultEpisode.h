// One stretch of trouble on a simulated camera: a fault of one kind, armed on the camera for
// a while, then taken away. What the camera can suffer is what the simulator offers.
#pragma once

#include "tools/kxsoak/Random.h"

#include "daisim/daisim.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kxsoak {

enum class FaultKind {
    disconnect,      // pulled off the bus, back a while later
    droppedStream,   // a camera's frames are not made
    corruptFrame,    // zero width, one byte short or a compressed type
    skewedTimes,     // a camera's capture times shifted
    jumpingTimes,    // the synchronised stream's times repeat or jump
    failingControl,  // controls and stereo settings sent to the camera throw
    stalledDelivery, // a stream holds its messages, then lets the newest through
    lateDelivery,    // late and reordered messages
    inertialFault,   // the accelerometer reads zeros, stops, or is noisy and biased
};

const char* name(FaultKind kind);
const std::vector<FaultKind>& allFaultKinds();

class FaultEpisode {
public:
    using Clock = std::chrono::steady_clock;

    // Arms a fault of a random kind on the camera now, lasting a random while. Corrupt frames
    // take the streams the box receives and the kinds of corruption in turns, by
    // `corruptions`, the count of this camera's corrupt-frame episodes, which it counts on.
    static FaultEpisode start(daisim::DeviceHandle& camera, Random& random, Clock::time_point now,
                              std::size_t& corruptions);

    FaultKind kind() const { return kind_; }
    // What was armed, for the log and the watchdog's report.
    const std::string& description() const { return description_; }
    Clock::time_point ends() const { return ends_; }
    // When the camera is listed again at the earliest (a disconnect's reappearance).
    Clock::time_point back() const { return back_; }
    // Whether the box is closed and opened again after the fault. Not after corrupt frames:
    // they cost their sets, and the box streams on by itself.
    bool reopens() const { return kind_ != FaultKind::corruptFrame; }
    // The camera's last tick with a corrupt frame (corrupt frames only).
    std::int64_t lastCorruptTick() const { return lastCorruptTick_; }
    // What was corrupted, as "depth one byte short" (corrupt frames only).
    const std::string& corruption() const { return corruption_; }
    // Takes every armed fault away.
    static void clear(daisim::DeviceHandle& camera);

private:
    FaultKind kind_ = FaultKind::disconnect;
    std::string description_;
    Clock::time_point ends_;
    Clock::time_point back_;
    std::int64_t lastCorruptTick_ = 0;
    std::string corruption_;
};

} // namespace kxsoak
