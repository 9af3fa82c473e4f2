// The arrivals and departures of people in tracked frame sets, kept until a set is sent.
// A person is new, or lost, in one set only; a set that is never sent (a newer one was taken
// first, or it came too late) passes them on to the next set taken that was updated after
// it, so that the patch hears of each exactly once and in the order the skeletons were
// updated.
#pragma once

#include "tracking/TrackedSkeletons.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace kx::Sensor {

class SkeletonTransitions {
public:
    // Numbers the skeletons (`update`) and keeps their arrivals and departures. Calls must
    // come in the order the skeletons were updated, and before the set can be taken.
    void record(trackedSkeletons_t& tracked);

    // What a set just taken is to tell. Numbered after every set sent before: its own
    // people as they are, with, as `carried`, the transitions of the sets updated before it
    // and never sent. Numbered before one already sent, which told its transitions: only
    // where its people are that the patch has heard of and not heard leave. The same pointer
    // when nothing changes, a copy otherwise (the stages may still share the set taken); a
    // null pointer and skeletons never numbered are returned as they are.
    std::shared_ptr<trackedSkeletons_t> carryInto(std::shared_ptr<trackedSkeletons_t> taken);

private:
    struct Noted {
        std::uint64_t update;
        transition_t transition;
    };

    std::shared_ptr<trackedSkeletons_t> knownOnly(const trackedSkeletons_t& taken) const;

    std::mutex mutex_;
    std::uint64_t updates_ = 0;
    // The newest update whose transitions went out.
    std::uint64_t sentTo_ = 0;
    // Of updates after sentTo_, in update order.
    std::deque<Noted> owed_;
    // Player by tracker id of the people the patch has heard arrive and not leave.
    std::map<std::int64_t, std::int32_t> present_;
};

} // namespace kx::Sensor
