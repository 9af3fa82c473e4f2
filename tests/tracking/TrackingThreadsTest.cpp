// Body tracking as the pipeline's workers drive it, several at once: sets tracked and
// queued, taken oldest first by whichever worker comes, and turned into skeletons, with
// every set taken exactly once and the player numbers kept whole; and their arrivals sent
// once and in order while two threads take sets.
#include "tracking/BodyTrackingModel.h"
#include "tracking/MoveNet.h"
#include "tracking/SkeletonTransitions.h"

#include "media/Transcoder.h"
#include "support/TempFolder.h"
#include "tests/tracking/PoseFrames.h"
#include "tests/tracking/SkeletonFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <latch>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using kx::Sensor::Model::MoveNet;
using kx::Sensor::Oak;

constexpr int workers = 3;

// Player numbers within one result are distinct and in range.
bool playersDistinct(const kx::Sensor::trackedSkeletons_t& result)
{
    std::set<int> players;
    for (const auto& [id, skeleton] : result.skeletons)
        if (skeleton.playerId < 1 || skeleton.playerId > 30 || !players.insert(skeleton.playerId).second)
            return false;
    return true;
}

bool conserved(const kx::Sensor::PlayerSkeletons& keeper)
{
    std::set<int> held;
    const auto last = keeper.lastSkeletons();
    for (const auto& [id, skeleton] : last.skeletons)
        if (!held.insert(skeleton.playerId).second)
            return false;
    const std::set<int> free = keeper.playerIds().freeIds();
    for (const int id : held)
        if (free.contains(id))
            return false;
    return held.size() + free.size() == 30;
}

TEST(TrackingThreads, WorkersShareTheModel)
{
    kx::test::TempFolder temp;
    kx::test::ScopedEnv cacheHome("XDG_CACHE_HOME", temp.path().string());
    kx::Sensor::DriverSettings driver;
    driver.skeleton = 1;
    driver.colormap = 1;
    driver.depthmap = 1;
    driver.align = 2;
    kx::Sensor::TrackingSettings settings;
    settings.compute = "cpu";
    settings.model = kx::test::poseModel();
    kx::Sensor::Calibration calibration;
    calibration.color.intrinsics << 1000.0f, 0.0f, 1024.0f, 0.0f, 1000.0f, 640.0f, 0.0f, 0.0f, 1.0f;
    MoveNet<Oak> model(&driver, &settings, calibration);
    const kx::media::Transcoder software;

    constexpr int framesEach = 6;
    std::mutex mutex;
    std::multiset<std::int64_t> taken;
    int badResults = 0;
    std::latch start(workers);
    {
        std::vector<std::jthread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back([&, w] {
                start.arrive_and_wait();
                for (int f = 0; f < framesEach; ++f) {
                    const std::int64_t sequence = 1 + w * framesEach + f;
                    const auto people = f % 3 == 2 ? std::vector<kx::test::Detection>{}
                                                   : std::vector{kx::test::standing(0.9f, 0.3f, 0.5f),
                                                                 kx::test::standing(0.8f, 0.7f, 0.5f)};
                    if (!model.infer(software, kx::test::poseSet(people, sequence, sequence * 1000)))
                        continue;
                    auto set = model.popResult();
                    const auto skeletons = model.skeletons(set);
                    std::scoped_lock lock(mutex);
                    if (set.payload)
                        taken.insert(set.payload->at("sn").get<std::int64_t>());
                    if (!skeletons.payload || !playersDistinct(*skeletons.payload))
                        ++badResults;
                }
            });
    }
    std::multiset<std::int64_t> expected;
    for (std::int64_t s = 1; s <= workers * framesEach; ++s)
        expected.insert(s);
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(badResults, 0);
    EXPECT_TRUE(conserved(model.players()));
}

using SkeletonThreads = kx::test::SkeletonFixture;

TEST_F(SkeletonThreads, ConcurrentUpdatesEachStartFromTheLastOne)
{
    constexpr int framesEach = 40;
    std::atomic<int> badResults{0};
    std::latch start(workers);
    {
        std::vector<std::jthread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back([&, w] {
                start.arrive_and_wait();
                for (int f = 0; f < framesEach; ++f) {
                    // People come and go, so numbers are taken and given back all the time.
                    std::vector<kx::Sensor::Pose> poses;
                    for (int id = 1; id <= 6; ++id)
                        if ((id + f + w) % 3 != 0)
                            poses.push_back(kx::test::person(id, 1.0f - 0.1f * static_cast<float>(id),
                                                             0.1f * static_cast<float>(id), 0.5f));
                    cv::UMatmeta depth;
                    depthPixels.copyTo(depth.image);
                    depth.sequence = kx::media::SequenceNumber(w * 1000 + f);
                    const auto result = players.updateSkeletons(
                        kx::Sensor::FrameMetadata::make(poses, w * 1000 + f, f), depth,
                        {smoothing, filterReset, placement});
                    if (result.skeletons.empty() || !playersDistinct(result))
                        ++badResults;
                }
            });
    }
    EXPECT_EQ(badResults.load(), 0);
    EXPECT_TRUE(conserved(players));
}

// Workers update and record sets in turn, as the pipeline's skeletons stage does, while two
// threads (as the Max main and scheduler threads bang) take the newest of them from a
// stand-in of the output store, which gives up older ones and refuses late ones, and send
// it. Each set brings one person: every arrival is sent exactly once, in the order of the
// updates, whichever thread took the set that carried it.
TEST(TransitionThreads, EachArrivalIsSentOnceInUpdateOrder)
{
    constexpr int framesEach = 200;
    constexpr int takers = 2;
    kx::Sensor::SkeletonTransitions transitions;
    const auto setOf = [](std::int64_t sequence) {
        auto set = std::make_shared<kx::Sensor::trackedSkeletons_t>();
        set->sequence = sequence;
        kx::Sensor::skeleton_t person;
        person.trackerId = sequence;
        person.playerId = 1;
        set->skeletons.emplace(sequence, person);
        return set;
    };
    // A set holding the skeletons, as the model makes them and the store gives them up.
    const auto holding = [](std::shared_ptr<kx::Sensor::trackedSkeletons_t> skeletons) {
        kx::Sensor::Model::BodyTrackingModel::SkeletonSet set;
        set.payload = std::move(skeletons);
        return set;
    };

    // In the order the sets are made, which their recording keeps.
    std::vector<std::int64_t> updated;
    // The store and what was sent, under one lock as bang takes and sends.
    std::mutex storeMutex;
    std::map<std::int64_t, std::shared_ptr<kx::Sensor::trackedSkeletons_t>> pending;
    std::int64_t lastTaken = 0;
    std::vector<std::int64_t> sent;
    const auto takeAndSend = [&] {
        std::scoped_lock lock(storeMutex);
        if (pending.empty())
            return false;
        const auto newest = std::prev(pending.end());
        lastTaken = newest->first;
        const auto taken = transitions.take([&] { return holding(newest->second); }).payload;
        pending.clear();
        for (const auto& carried : taken->carried)
            sent.push_back(carried.trackerId);
        for (const auto& [id, skeleton] : taken->skeletons)
            if (skeleton.state == kx::Sensor::SkeletonState::isNew)
                sent.push_back(id);
        return true;
    };

    std::atomic<int> updating{workers};
    std::latch start(workers + takers);
    {
        std::vector<std::jthread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back([&, w] {
                start.arrive_and_wait();
                for (int f = 0; f < framesEach; ++f) {
                    const std::int64_t sequence = 1 + f * workers + w;
                    auto set = setOf(sequence);
                    transitions.record([&] {
                        updated.push_back(sequence);
                        return holding(set);
                    });
                    std::scoped_lock lock(storeMutex);
                    if (sequence > lastTaken)
                        pending.emplace(sequence, std::move(set));
                }
                --updating;
            });
        for (int t = 0; t < takers; ++t)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                for (;;) {
                    const bool last = updating.load() == 0;
                    if (!takeAndSend() && last)
                        return;
                    std::this_thread::yield();
                }
            });
    }
    // Whatever no take carried yet goes with the next set.
    constexpr std::int64_t next = workers * framesEach + 1;
    auto set = setOf(next);
    transitions.record([&] {
        updated.push_back(next);
        return holding(set);
    });
    pending.emplace(next, std::move(set));
    ASSERT_TRUE(takeAndSend());

    EXPECT_EQ(sent, updated);
}

} // namespace
