// Arrivals and departures of sets that are never sent travel with the next set taken that
// was updated after them: each once, in the order the sets were updated.
#include "tracking/BodyTrackingModel.h"
#include "tracking/SkeletonTransitions.h"

#include "tests/tracking/TakenSets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using kx::Sensor::SkeletonTransitions;
using SkeletonSet = kx::Sensor::Model::BodyTrackingModel::SkeletonSet;
using kx::Sensor::trackedSkeletons_t;
using kx::Sensor::transition_t;
using kx::Sensor::SkeletonState::isNew;
using kx::Sensor::SkeletonState::lost;
using kx::Sensor::SkeletonState::tracked;
using kx::test::peopleOf;
using kx::test::Person;
using kx::test::TakenSet;

// Each call makes a new shared set, so a set recorded under a sequence and one built later for the
// same sequence are different objects; only the map in the test ties a take back to the very set
// recorded.
std::shared_ptr<trackedSkeletons_t> setOf(std::int64_t sequence, const std::vector<Person>& people)
{
    auto set = std::make_shared<trackedSkeletons_t>();
    set->sequence = sequence;
    kx::test::setPeople(*set, people);
    return set;
}

// A set holding the skeletons, as the model makes them and the store gives them up.
SkeletonSet holding(std::shared_ptr<trackedSkeletons_t> skeletons)
{
    // The skeletons go in as the payload alone; record and take are handed this through a lambda,
    // so nothing else in the set is filled in.
    SkeletonSet set;
    set.payload = std::move(skeletons);
    return set;
}

// Renders transitions as text such as "new 10/1; lost 10/1; " (player id, then tracker id) for
// failure messages; a state other than isNew or lost prints "?".
std::string describe(const std::vector<transition_t>& transitions)
{
    std::string text;
    for (const auto& t : transitions)
        text += (t.state == isNew ? "new " : t.state == lost ? "lost " : "? ") + std::to_string(t.playerId) + "/" +
                std::to_string(t.trackerId) + "; ";
    return text;
}

// Sets are recorded in the order they are listed; a step takes the set recorded under its
// name. `carried` and `people` are what the set taken then tells.
TEST(SkeletonTransitions, SetsNeverSentPassTheirsToTheNextSetTaken)
{
    // take false records the set that `set` describes; take true takes the set of that sequence
    // and expects `set` to describe what comes back.
    struct Step {
        bool take;
        TakenSet set;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Worked example from the case where set 3 is recorded before set 2: taking 2 carries set 3's
    // arrival of 10/1, and taking 3 afterwards expects 11/2 gone and 10/1 shown tracked. In the
    // last case sequence 5 was never recorded, so it is built on the spot and comes back unchanged
    // with nothing carried.
    const std::vector<Case> cases{
        {"nothing given up: nothing carried",
         {{false, {1, {{10, 1, isNew}}, {}}}, {true, {1, {{10, 1, isNew}}, {}}}}},
        {"an arrival in a set given up, the person tracked in the set taken",
         {{false, {1, {{10, 1, isNew}}, {}}},
          {false, {2, {{10, 1, tracked}, {11, 2, isNew}}, {}}},
          {true, {2, {{10, 1, tracked}, {11, 2, isNew}}, {{10, 1, isNew}}}}}},
        {"a person who came and went between two takes: both, in order",
         {{false, {1, {{10, 1, isNew}}, {}}},
          {false, {2, {{10, 1, lost}}, {}}},
          {false, {3, {}, {}}},
          {true, {3, {}, {{10, 1, isNew}, {10, 1, lost}}}}}},
        {"lost, then new again under another number",
         {{false, {1, {{10, 1, lost}, {11, 2, tracked}}, {}}},
          {false, {2, {{10, 3, isNew}, {11, 2, tracked}}, {}}},
          {false, {3, {{10, 3, tracked}, {11, 2, tracked}}, {}}},
          {true, {3, {{10, 3, tracked}, {11, 2, tracked}}, {{10, 1, lost}, {10, 3, isNew}}}}}},
        {"sets updated after the one taken keep theirs for the next take",
         {{false, {1, {{10, 1, isNew}}, {}}},
          {false, {2, {{11, 2, isNew}}, {}}},
          {false, {3, {{12, 3, isNew}}, {}}},
          {true, {2, {{11, 2, isNew}}, {{10, 1, isNew}}}},
          {true, {3, {{12, 3, isNew}}, {}}}}},
        {"a set updated after one taken, and never sent, goes with the next",
         {{false, {2, {{10, 1, isNew}}, {}}},
          {true, {2, {{10, 1, isNew}}, {}}},
          {false, {1, {{10, 1, tracked}, {11, 2, isNew}}, {}}},
          {false, {3, {{10, 1, tracked}, {11, 2, tracked}}, {}}},
          {true, {3, {{10, 1, tracked}, {11, 2, tracked}}, {{11, 2, isNew}}}}}},
        {"a set updated before one already sent only shows the people the patch knows",
         {{false, {3, {{10, 1, isNew}, {11, 2, tracked}}, {}}},
          {false, {2, {{10, 1, tracked}, {11, 2, lost}}, {}}},
          {true, {2, {{10, 1, tracked}, {11, 2, lost}}, {{10, 1, isNew}}}},
          {true, {3, {{10, 1, tracked}}, {}}}}},
        {"skeletons never recorded are left as they are",
         {{false, {1, {{10, 1, isNew}}, {}}},
          {true, {5, {{10, 1, isNew}, {11, 2, lost}}, {}}},
          {true, {1, {{10, 1, isNew}}, {}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh SkeletonTransitions and map for each case, so no carried transitions or update
        // numbers leak between cases.
        SkeletonTransitions transitions;
        std::map<std::int64_t, std::shared_ptr<trackedSkeletons_t>> recorded;
        for (const auto& [take, expected] : c.steps) {
            if (!take) {
                auto set = setOf(expected.sequence, expected.people);
                transitions.record([&] { return holding(set); });
                // Recording the same sequence twice replaces the map entry, so a later take uses
                // the newest set.
                recorded[expected.sequence] = set;
                continue;
            }
            const auto found = recorded.find(expected.sequence);
            // A sequence never recorded gets a new set built from the table's people, which the
            // take has never seen.
            const auto set = found != recorded.end() ? found->second : setOf(expected.sequence, expected.people);
            // Snapshot of the people before the take, so the checks below can show that take
            // writes into a copy and leaves the set handed in untouched.
            const std::vector<Person> before = peopleOf(*set);
            const auto taken = transitions.take([&] { return holding(set); }).payload;
            ASSERT_TRUE(taken);
            EXPECT_EQ(taken->carried, expected.carried) << describe(taken->carried);
            EXPECT_EQ(taken->sequence, expected.sequence);
            EXPECT_EQ(peopleOf(*taken), expected.people);
            EXPECT_EQ(peopleOf(*set), before) << "the set taken is left as it was";
            EXPECT_TRUE(set->carried.empty()) << "the set taken is left as it was";
        }
    }
    // Taking an empty SkeletonSet with no recorded sets gives back a null payload rather than a
    // set carrying anything.
    EXPECT_EQ(SkeletonTransitions().take([] { return SkeletonSet(); }).payload, nullptr);
}

// Each set recorded is numbered after the one before.
TEST(SkeletonTransitions, NumbersTheSetsInTheOrderRecorded)
{
    SkeletonTransitions transitions;
    std::vector<std::uint64_t> numbers;
    // Sequences go in out of order on purpose: the numbers set by record follow recording order,
    // not sequence.
    for (const std::int64_t sequence : {5, 3, 9}) {
        auto set = setOf(sequence, {});
        transitions.record([&] { return holding(set); });
        // record has written the set's update number by the time it returns, so it can be read
        // straight from the shared set.
        numbers.push_back(set->update);
    }
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 2, 3}));
}

} // namespace
