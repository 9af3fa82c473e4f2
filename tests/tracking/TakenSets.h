// The rows of the tables that follow skeleton sets in the order they are taken: the people a
// set shows and the arrivals and departures it carries of the sets given up before it.
#pragma once

#include "tracking/TrackedSkeletons.h"

#include <cstdint>
#include <vector>

namespace kx::test {

// Tracker id, player id, state.
struct Person {
    std::int64_t tracker;
    std::int32_t player;
    std::int32_t state;

    bool operator==(const Person&) const = default;
};

// The set of `sequence`: its people, and what it carries when it is taken.
struct TakenSet {
    std::int64_t sequence;
    std::vector<Person> people;
    std::vector<Sensor::transition_t> carried;
};

// The set's skeletons become those of `people`, each with only its numbers and state.
inline void setPeople(Sensor::trackedSkeletons_t& set, const std::vector<Person>& people)
{
    set.skeletons.clear();
    for (const Person& p : people) {
        Sensor::skeleton_t skeleton;
        skeleton.trackerId = p.tracker;
        skeleton.playerId = p.player;
        skeleton.state = p.state;
        set.skeletons.emplace(p.tracker, skeleton);
    }
}

inline std::vector<Person> peopleOf(const Sensor::trackedSkeletons_t& set)
{
    std::vector<Person> people;
    for (const auto& [id, skeleton] : set.skeletons)
        people.push_back({skeleton.trackerId, skeleton.playerId, skeleton.state});
    return people;
}

} // namespace kx::test
