// One stretch of trouble on a simulated camera: a fault of one kind, armed on the camera for
// a while, then taken away. What the camera can suffer is what the simulator offers.
#pragma once

#include "tools/kxsoak/Random.h"

#include "daisim/daisim.hpp"

#include <chrono>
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

    // Arms a fault of a random kind on the camera now, lasting a random while.
    static FaultEpisode start(daisim::DeviceHandle& camera, Random& random, Clock::time_point now);

    FaultKind kind() const { return kind_; }
    // What was armed, for the log and the watchdog's report.
    const std::string& description() const { return description_; }
    Clock::time_point ends() const { return ends_; }
    // When the camera is listed again at the earliest (a disconnect's reappearance).
    Clock::time_point back() const { return back_; }
    // Takes every armed fault away.
    static void clear(daisim::DeviceHandle& camera);

private:
    FaultKind kind_ = FaultKind::disconnect;
    std::string description_;
    Clock::time_point ends_;
    Clock::time_point back_;
};

} // namespace kxsoak
