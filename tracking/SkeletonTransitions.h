// The arrivals and departures of people in tracked frame sets, kept until a set is sent.
// A person is new, or lost, in one set only; a set that is never sent (a newer one was taken
// first, or it came too late) passes them on to the next set taken that was updated after
// it, so that the patch hears of each exactly once and in the order the skeletons were
// updated. Making and numbering, and taking and telling, are each one step under one lock,
// which `update` and `take` run under: neither may call back into this object.
#pragma once

#include "tracking/TrackedSkeletons.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

namespace kx::Sensor {

class SkeletonTransitions {
public:
    // Makes one set's skeletons with `update`, which returns a set whose payload is its
    // skeletons (or null), then numbers them (their `update` field) and keeps their arrivals
    // and departures, as one step: sets are numbered in the order their skeletons were made.
    template <class Update>
    auto record(Update&& update) -> std::invoke_result_t<Update&>
    {
        std::scoped_lock lock(mutex_);
        auto set = update();
        if (set.payload)
            note(*set.payload);
        return set;
    }

    // Takes a set with `take` and gives it, as one step, what it is to tell, so that sets
    // are told in the order they were taken. Numbered after every set sent before: its own
    // people as they are, with, as `carried`, the transitions of the sets updated before it
    // and never sent. Numbered before one already sent, which told its transitions: only
    // where its people are that the patch has heard of and not heard leave. The same
    // skeletons when nothing changes, a copy otherwise (the stages may still share the set
    // taken); no skeletons, and skeletons never numbered, are given as they are.
    template <class Take>
    auto take(Take&& take) -> std::invoke_result_t<Take&>
    {
        std::scoped_lock lock(mutex_);
        auto set = take();
        set.payload = carryInto(std::move(set.payload));
        return set;
    }

private:
    struct Noted {
        std::uint64_t update;
        transition_t transition;
    };

    void note(trackedSkeletons_t& tracked);
    std::shared_ptr<trackedSkeletons_t> carryInto(std::shared_ptr<trackedSkeletons_t> taken);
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
