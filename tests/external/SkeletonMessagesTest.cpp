// The skeleton messages a box sends for hand-built skeleton sets, in both message forms, as
// the patch receives them on the message outlet.
#include "HandlerHost.h"
#include "external/MaxDepthSensor.h"
#include "platform/max/Host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using kx::Sensor::joint_t;
using kx::Sensor::skeleton_t;
using kx::Sensor::trackedSkeletons_t;
namespace State = kx::Sensor::SkeletonState;

// A NaN confidence compares false against any threshold, which lets the cases check that such a
// joint is never sent.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Builds a skeleton whose listed joints are set by index; every other joint keeps the value a
// default skeleton_t gives it.
skeleton_t person(std::int64_t trackerId, std::int32_t playerId, std::int32_t state,
                  const std::vector<std::pair<std::size_t, joint_t>>& joints)
{
    skeleton_t s;
    s.trackerId = trackerId;
    s.playerId = playerId;
    s.state = state;
    for (const auto& [index, joint] : joints)
        s.joints.at(index) = joint;
    return s;
}

// Joints at and around the default @posconfidence of 0.5; the waist is the body position.
skeleton_t seen(std::int64_t trackerId, std::int32_t playerId, std::int32_t state)
{
    // Under the default @posconfidence of 0.5, the joint at index 0 (confidence exactly 0.5) is
    // sent and the one at 23 (0.25) is not, so equality passes. The expected messages name indices
    // 0, 12, 25 and 29 as l_thumb, l_foot, head and waist. 0.9990234375 is exact in a float, so it
    // prints without rounding.
    return person(trackerId, playerId, state,
                  {{0, {1, 2, 3, 0.5f}},
                   {12, {-4.5f, 5, 6, 1}},
                   {23, {7, 8, 9, 0.25f}},
                   {25, {10, 11.5f, 12, 0.9990234375f}},
                   {29, {250, -125.5f, 1500, 0.75f}}});
}

// Only a position: the waist, below every @posconfidence.
skeleton_t bare(std::int64_t trackerId, std::int32_t playerId, float x)
{
    // Confidence 0 keeps every joint out, so such a person sends only its user line with x, 0 and
    // 2000.
    return person(trackerId, playerId, State::tracked, {{29, {x, 0, 2000, 0}}});
}

// Wraps people and carried transitions into one shared set stamped with tm_us; each person is
// inserted under its trackerId, the key the cases expect the output to follow.
std::shared_ptr<trackedSkeletons_t> frame(std::int64_t tm_us, const std::vector<skeleton_t>& people,
                                          const std::vector<kx::Sensor::transition_t>& carried = {})
{
    auto tracked = std::make_shared<trackedSkeletons_t>();
    tracked->tm_us = tm_us;
    for (const auto& p : people)
        tracked->skeletons.emplace(p.trackerId, p);
    tracked->carried = carried;
    return tracked;
}

// A value that does not fit in 32 bits, so a timestamp message printed through a narrower type
// would not match.
constexpr std::int64_t setTime = 1700000000123456; // beyond 32 bits

// HandlerHost supplies host() and sensor(box), through which the cases make boxes, read the
// recorder and drive output.
class SkeletonMessages : public testing::Test, protected kx::test::HandlerHost {};

// The messages of the message outlet since the recorder was cleared, without the outlet.
std::vector<std::string> messagesOf(const kxhost::Box& box, const kxhost::Recorder& recorder)
{
    // The message outlet is counted from the end as the second to last, so the same helper serves
    // a plain box and one with the extra point-cloud outlet; with five outlets, for example, the
    // prefix is "out[3] ".
    const int messageOutlet = static_cast<int>(box.outletCount()) - 2;
    const std::string prefix = "out[" + std::to_string(messageOutlet) + "] ";
    std::vector<std::string> messages;
    for (const auto& e : recorder.events()) {
        EXPECT_EQ(e.kind, kxhost::EventKind::outlet) << e.line;
        // A line off the message outlet fails here and is kept whole, so the list comparison also
        // shows it rather than dropping it.
        EXPECT_EQ(e.line.rfind(prefix, 0), 0u) << e.line << " is not on the message outlet";
        messages.push_back(e.line.rfind(prefix, 0) == 0 ? e.line.substr(prefix.size()) : e.line);
    }
    return messages;
}

// Each expected message as the host prints it without its outlet: floats always show a
// decimal point, longs never, so the line also pins every atom's type.
TEST_F(SkeletonMessages, EachFormSendsThePeopleOfASetInTrackerOrder)
{
    // sets holds attribute name and value pairs applied to the box before output.
    struct Case {
        const char* name;
        const char* box;
        std::vector<std::pair<const char*, const char*>> sets;
        std::shared_ptr<trackedSkeletons_t> skeletons;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases{
        {"a new person, max form",
         "kx.oriel",
         {{"skeletonformat", "max"}, {"timestamp", "1"}},
         frame(setTime, {seen(40, 1, State::isNew)}),
         {"timestamp 1700000000123456", "new_user 1", "calib_success 1", "user 1 250. -125.5 1500.",
          "skel 1 l_thumb 1. 2. 3. 0.5", "skel 1 l_foot -4.5 5. 6. 1.", "skel 1 head 10. 11.5 12. 0.9990234375",
          "skel 1 waist 250. -125.5 1500. 0.75"}},
        {"a new person, osc form by default",
         "kx.oriel",
         {},
         frame(setTime, {seen(40, 1, State::isNew)}),
         {"/new_user 1", "/calib_success 1", "/user/1 250. -125.5 1500.", "/skel/1/l_thumb 1. 2. 3. 0.5",
          "/skel/1/l_foot -4.5 5. 6. 1.", "/skel/1/head 10. 11.5 12. 0.9990234375",
          "/skel/1/waist 250. -125.5 1500. 0.75"}},
        {"a tracked person, osc form with the time, from a box with the point-cloud outlet",
         "kx.oriel gldepth",
         {{"skeletonformat", "osc"}, {"timestamp", "1"}},
         frame(setTime, {seen(40, 12, State::tracked)}),
         {"/timestamp 1700000000123456", "/user/12 250. -125.5 1500.", "/skel/12/l_thumb 1. 2. 3. 0.5",
          "/skel/12/l_foot -4.5 5. 6. 1.", "/skel/12/head 10. 11.5 12. 0.9990234375",
          "/skel/12/waist 250. -125.5 1500. 0.75"}},
        {"a lost person, max form", "kx.oriel", {{"skeletonformat", "max"}},
         frame(setTime, {seen(40, 3, State::lost)}), {"lost_user 3"}},
        {"a lost person, osc form", "kx.oriel", {}, frame(setTime, {seen(40, 3, State::lost)}), {"/lost_user 3"}},
        {"@posconfidence 1 keeps only the fully confident joints",
         "kx.oriel",
         {{"skeletonformat", "max"}, {"posconfidence", "1"}},
         frame(setTime, {seen(40, 1, State::tracked)}),
         {"user 1 250. -125.5 1500.", "skel 1 l_foot -4.5 5. 6. 1."}},
        {"a NaN confidence is never enough, not even for the waist; the position still goes",
         "kx.oriel",
         {{"skeletonformat", "max"}, {"posconfidence", "0.0625"}},
         frame(setTime, {person(40, 2, State::tracked,
                             {{15, {1, 1, 1, 0.0625f}}, {24, {2, 2, 2, nan}}, {29, {3, 3, 3, nan}}})}),
         {"user 2 3. 3. 3.", "skel 2 l_hip 1. 1. 1. 0.0625"}},
        {"tracker ids 7 and 2 go out as 2, then 7", "kx.oriel", {{"skeletonformat", "max"}},
         frame(setTime, {bare(7, 1, 70), bare(2, 2, 20)}), {"user 2 20. 0. 2000.", "user 1 70. 0. 2000."}},
        {"a person in no known state sends nothing of it, after the time",
         "kx.oriel",
         {{"skeletonformat", "max"}, {"timestamp", "1"}},
         frame(setTime, {seen(40, 1, 5)}),
         {"timestamp 1700000000123456"}},
        {"an empty set sends not even the time", "kx.oriel", {{"timestamp", "1"}}, frame(setTime, {}), {}},
        {"a set without skeletons sends not even the time", "kx.oriel", {{"timestamp", "1"}}, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto box = host().newBox(c.box);
        ASSERT_TRUE(box) << c.name;
        // A nonzero return means the box refused the attribute or value; the case stops there.
        for (const auto& [attribute, value] : c.sets)
            ASSERT_EQ(box.setText(attribute, value), 0) << c.name << ": @" << attribute << " " << value;
        // A set with null skeletons is allowed; the last case expects it to send nothing.
        MaxDepthSensor::OutputSet set;
        set.setSkeletons(c.skeletons);
        // Cleared after the box is made and its attributes set, so only the messages from
        // outputSkeletons are compared.
        host().recorder().clear();
        // true announces the set as newly taken, so arrivals and departures are told.
        sensor(box).outputSkeletons(set, true);
        EXPECT_EQ(messagesOf(box, host().recorder()), c.messages) << c.name;
    }
}

// A set newly taken first tells of the arrivals and departures of the sets given up before
// it, in their order, then of its own people; a set sent again, because nothing newer was
// ready, only shows where its people are: the patch has heard of their arrivals and
// departures already.
TEST_F(SkeletonMessages, CarriedTransitionsGoFirstAndASetSentAgainAnnouncesNothing)
{
    using kx::Sensor::transition_t;
    // Only a waist at confidence 0: as a new arrival it sends new_user and calib_success, then
    // just its user line.
    const skeleton_t arrived = person(40, 1, State::isNew, {{29, {10, 0, 2000, 0}}});
    // Transitions of earlier sets given up before this one: player 2 arrives and leaves under
    // tracker 38, and player 3 leaves under 39. They go out in this order, before the set's own
    // people.
    const std::vector<transition_t> cameAndWent{{38, 2, State::isNew}, {38, 2, State::lost}, {39, 3, State::lost}};
    struct Case {
        const char* name;
        const char* format;
        bool announce;
        std::shared_ptr<trackedSkeletons_t> skeletons;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases{
        {"carried, then the set's own",
         "max",
         true,
         frame(setTime, {arrived, bare(41, 4, 20)}, cameAndWent),
         {"timestamp 1700000000123456", "new_user 2", "calib_success 2", "lost_user 2", "lost_user 3", "new_user 1",
          "calib_success 1", "user 1 10. 0. 2000.", "user 4 20. 0. 2000."}},
        {"carried in the osc form", "osc", true, frame(setTime, {}, {{39, 3, State::isNew}}),
         {"/timestamp 1700000000123456", "/new_user 3", "/calib_success 3"}},
        {"nobody left in the set: its carried departures still go out", "max", true,
         frame(setTime, {}, {{39, 3, State::lost}}), {"timestamp 1700000000123456", "lost_user 3"}},
        {"sent again: the new person only where it is, the lost one not at all, nothing carried",
         "max",
         false,
         frame(setTime, {arrived, person(42, 5, State::lost, {}), bare(43, 6, 30)}, cameAndWent),
         {"timestamp 1700000000123456", "user 1 10. 0. 2000.", "user 6 30. 0. 2000."}},
        {"sent again with only carried ones: nothing, not even the time", "max", false,
         frame(setTime, {}, cameAndWent), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto box = host().newBox("kx.oriel");
        ASSERT_TRUE(box) << c.name;
        // Every case sets the same timestamp attribute, so only the form and the announce flag
        // differ.
        ASSERT_EQ(box.setText("skeletonformat", c.format), 0) << c.name;
        ASSERT_EQ(box.setText("timestamp", "1"), 0) << c.name;
        MaxDepthSensor::OutputSet set;
        set.setSkeletons(c.skeletons);
        host().recorder().clear();
        // With announce false, the new person keeps only its user line, and the lost person and
        // the carried transitions send nothing. A set sent again with no people of its own sends
        // not even the timestamp.
        sensor(box).outputSkeletons(set, c.announce);
        EXPECT_EQ(messagesOf(box, host().recorder()), c.messages) << c.name;
    }
}

} // namespace
