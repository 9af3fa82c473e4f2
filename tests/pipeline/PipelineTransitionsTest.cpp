// Skeleton sets that finish between two takes: the one taken carries the arrivals and
// departures of those given up. The infrared stage is held at its gate so that the test
// chooses which set finishes first.
#include "pipeline/FakeInference.h"
#include "pipeline/PipelineFixture.h"
#include "tests/tracking/TakenSets.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using kx::Sensor::SkeletonState::isNew;
using kx::Sensor::SkeletonState::lost;
using kx::test::keyOf;
using kx::test::OutputSet;
using kx::test::Person;
using kx::test::TakenSet;

// The people of each set by its key, whatever order the workers update them in; counts the
// updates so that the test can wait for them.
class ScriptedBodyTracking : public kx::test::FakeBodyTracking {
public:
    explicit ScriptedBodyTracking(std::map<std::int64_t, std::vector<Person>> script) : script_(std::move(script)) {}

    SkeletonSet skeletons(TrackedSet set) override
    {
        SkeletonSet out = FakeBodyTracking::skeletons(std::move(set));
        kx::test::setPeople(*out.payload, script_.at(out.payload->sequence));
        std::lock_guard lock(mutex_);
        ++updates_;
        updated_.notify_all();
        return out;
    }

    bool waitForUpdates(int count)
    {
        std::unique_lock lock(mutex_);
        return updated_.wait_for(lock, kx::test::deadline, [&] { return updates_ >= count; });
    }

private:
    const std::map<std::int64_t, std::vector<Person>> script_;
    std::mutex mutex_;
    std::condition_variable updated_;
    int updates_ = 0;
};

class Transitions : public kx::test::PipelineTest {};

// Person 7 arrives in set 1 and leaves in set 2; nobody is there in set 3. The sets are
// tracked one after the other and finish in the order of the case; each take happens when
// the set of its key alone has finished, as for a patch banging more slowly than the camera.
TEST_F(Transitions, TheSetTakenCarriesThoseOfTheSetsGivenUp)
{
    struct Case {
        const char* name;
        std::vector<TakenSet> takes;
    };
    const std::vector<Case> cases{
        {"the last set alone: it tells of both", {{3, {}, {{7, 1, isNew}, {7, 1, lost}}}}},
        {"the departure's set, then the last", {{2, {{7, 1, lost}}, {{7, 1, isNew}}}, {3, {}, {}}}},
        {"each in turn: nothing to carry", {{1, {{7, 1, isNew}}, {}}, {2, {{7, 1, lost}}, {}}, {3, {}, {}}}},
    };
    outputs(false, kx::test::Colormap::off, true, 0);
    owner.settings.driver.skeleton = 1;
    int base = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto key = [&](std::int64_t n) { return keyOf(base + static_cast<int>(n)); };
        auto model = std::make_shared<ScriptedBodyTracking>(std::map<std::int64_t, std::vector<Person>>{
            {key(1), {{7, 1, isNew}}}, {key(2), {{7, 1, lost}}}, {key(3), {}}});
        owner.oak.bodyModel = model;
        owner.imageProcessor.gamma.close();
        build();
        for (int n = 1; n <= 3; ++n) {
            pipeline->push(kx::test::depthAndInfrared(key(n)));
            ASSERT_TRUE(model->waitForUpdates(n));
        }
        for (const TakenSet& take : c.takes) {
            owner.imageProcessor.gamma.allow(key(take.sequence));
            const OutputSet set = kx::test::takeWithin(*pipeline);
            ASSERT_TRUE(set.payload);
            EXPECT_EQ(set.payload->sequence, key(take.sequence));
            EXPECT_EQ(set.payload->carried, take.carried);
            EXPECT_EQ(kx::test::peopleOf(*set.payload), take.people);
        }
        owner.imageProcessor.gamma.open();
        pipeline.reset();
        base += 10;
    }
    EXPECT_TRUE(log.posts().empty());
}

} // namespace
