// The people tracker: ids kept while a person is seen, matching by keypoint similarity with
// the higher detection score first, new ids for the rest, expiry and the cap on tracks.
#include "tracking/Tracker.h"

#include "tests/tracking/PoseBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using kx::Sensor::Pose;
using kx::test::figure;

// One second in the times update takes, as the expiry cases use it: a track last seen at 0 still
// matches at second - 1 and is gone at second.
constexpr std::int64_t second = 1'000'000;

// `now` is the time passed to update and `poses` the detections before it; update reorders the
// poses and writes their ids.
struct Frame {
    std::int64_t now;
    std::vector<Pose> poses;
    // The ids after the update, in the order update leaves the poses (score, highest first).
    std::vector<std::int64_t> ids;
};

struct Case {
    const char* what;
    std::vector<Frame> frames;
};

// All visible keypoints on one row: the figure spans no area.
Pose flat(float score, float cx, float cy)
{
    Pose pose = figure(score, cx, cy);
    for (std::size_t k = 0; k < kx::Sensor::keypointCount; ++k)
        pose.keypointScore[k] = k < 5 ? 0.9f : 0.1f;
    return pose;
}

// Only three keypoints visible in the detection.
Pose threeVisible(float score, float cx, float cy)
{
    Pose pose = figure(score, cx, cy);
    // From keypoint 3 on, the scores fall to 0.2, so only keypoints 0, 1 and 2 stay visible.
    for (std::size_t k = 3; k < kx::Sensor::keypointCount; ++k)
        pose.keypointScore[k] = 0.2f;
    return pose;
}

TEST(Tracker, FollowsPeopleAcrossFrames)
{
    // Within a case the frames share one tracker, so ids and tracks carry over from frame to
    // frame; each case starts again at id 1.
    const std::vector<Case> cases{
        {"a person standing still keeps its id",
         {{0, {figure(0.9f, 0.5f, 0.5f)}, {1}}, {33'000, {figure(0.8f, 0.5f, 0.5f)}, {1}},
          {66'000, {figure(0.9f, 0.505f, 0.5f)}, {1}}}},
        {"a track seen just under a second ago still matches",
         {{0, {figure(0.9f, 0.5f, 0.5f)}, {1}}, {second - 1, {figure(0.9f, 0.5f, 0.5f)}, {1}}}},
        {"after a second unseen the track is gone and the person comes back with a new id",
         {{0, {figure(0.9f, 0.5f, 0.5f)}, {1}}, {second, {figure(0.9f, 0.5f, 0.5f)}, {2}},
          {second + 1, {figure(0.9f, 0.5f, 0.5f)}, {2}}}},
        {"poses come back ordered by score, highest first",
         {{0, {figure(0.3f, 0.2f, 0.5f), figure(0.9f, 0.5f, 0.5f), figure(0.6f, 0.8f, 0.5f)}, {1, 2, 3}}}},
        {"of two poses like one track the higher score takes it; the other gets a new id",
         {{0, {figure(0.9f, 0.5f, 0.5f)}, {1}},
          {1000, {figure(0.5f, 0.5f, 0.5f), figure(0.8f, 0.501f, 0.5f)}, {1, 2}}}},
        {"the loser of a track is compared with the tracks still free",
         {{0, {figure(0.9f, 0.5f, 0.5f), figure(0.8f, 0.52f, 0.5f)}, {1, 2}},
          {1000, {figure(0.9f, 0.51f, 0.5f), figure(0.7f, 0.51f, 0.5f)}, {1, 2}}}},
        {"a pose unlike every free track gets a new id",
         {{0, {figure(0.9f, 0.2f, 0.5f)}, {1}}, {1000, {figure(0.9f, 0.8f, 0.5f)}, {2}}}},
        {"of two equally similar tracks the smaller id wins",
         {{0, {figure(0.9f, 0.5f, 0.5f), figure(0.8f, 0.5f, 0.5f)}, {1, 2}},
          {1000, {figure(0.7f, 0.5f, 0.5f)}, {1}}}},
        {"a track whose keypoints are all at or below 0.3 matches nothing",
         {{0, {figure(0.9f, 0.5f, 0.5f, 0.3f)}, {1}}, {1000, {figure(0.9f, 0.5f, 0.5f, 0.3f)}, {2}}}},
        {"a track whose visible keypoints lie on one line matches nothing",
         {{0, {flat(0.9f, 0.5f, 0.5f)}, {1}}, {1000, {flat(0.9f, 0.5f, 0.5f)}, {2}}}},
        {"fewer than four shared keypoints match nothing",
         {{0, {figure(0.9f, 0.5f, 0.5f)}, {1}}, {1000, {threeVisible(0.9f, 0.5f, 0.5f)}, {2}}}},
        {"ids are never reused",
         {{0, {figure(0.9f, 0.2f, 0.5f), figure(0.8f, 0.8f, 0.5f)}, {1, 2}},
          {2 * second, {figure(0.9f, 0.5f, 0.5f)}, {3}}}},
        {"a frame out of order keeps the newer tracks",
         {{second, {figure(0.9f, 0.5f, 0.5f)}, {1}}, {0, {figure(0.9f, 0.5f, 0.5f)}, {1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 0.2 is the similarity threshold for a match, the value the threshold test bisects for.
        kx::Sensor::TrackerOKS tracker(1000, 0.2f);
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            // Copied because update sorts the vector it is given and fills in the ids.
            std::vector<Pose> poses = c.frames[f].poses;
            tracker.update(poses, c.frames[f].now);
            std::vector<std::int64_t> ids;
            for (std::size_t i = 0; i < poses.size(); ++i) {
                ids.push_back(poses[i].id);
                // Each pose must score no higher than the one before, which checks the
                // highest-first order update leaves.
                if (i > 0) {
                    EXPECT_GE(poses[i - 1].score, poses[i].score) << "frame " << f;
                }
            }
            EXPECT_EQ(ids, c.frames[f].ids) << "frame " << f;
        }
    }
}

// The similarity is the mean over the shared keypoints of exp(-d^2 / (2 area (2 sigma)^2)):
// a shift whose similarity falls just either side of the threshold decides the match.
TEST(Tracker, MatchesAtTheThresholdOfKeypointSimilarity)
{
    const Pose tracked = figure(0.9f, 0.5f, 0.5f);
    // The figure's area as this test takes it (0.1 by 0.15), used in the similarity formula above.
    const double area = 0.1 * 0.15;
    const auto similarityOfShift = [&](double shift) {
        double sum = 0.0;
        for (const float sigma : kx::Sensor::TrackerOKS::sigmas)
            sum += std::exp(-shift * shift / (2.0 * area * (2.0 * sigma) * (2.0 * sigma)));
        return sum / kx::Sensor::keypointCount;
    };
    // The shift whose similarity is 0.2, by bisection.
    double low = 0.0;
    double high = 0.2;
    // Similarity falls as the shift grows, from 1 at zero shift; low keeps a shift still above 0.2
    // and high one at or below it, and 60 halvings of 0.2 leave the bracket far narrower than the
    // 2% margins used next.
    for (int i = 0; i < 60; ++i)
        (similarityOfShift((low + high) / 2) > 0.2 ? low : high) = (low + high) / 2;
    // Two percent inside the bracket must keep id 1; two percent outside must give the new id 2.
    for (const auto& [shift, matches] : {std::pair{low * 0.98, true}, std::pair{high * 1.02, false}}) {
        SCOPED_TRACE(shift);
        kx::Sensor::TrackerOKS tracker(1000, 0.2f);
        std::vector<Pose> first{tracked};
        tracker.update(first, 0);
        std::vector<Pose> moved{figure(0.9f, 0.5f + static_cast<float>(shift), 0.5f)};
        tracker.update(moved, 1000);
        EXPECT_EQ(moved[0].id, matches ? 1 : 2);
    }
}

TEST(Tracker, KeepsOnlyTheEighteenMostRecentTracks)
{
    kx::Sensor::TrackerOKS tracker(1000, 0.2f);
    // Ten people far apart, then ten others elsewhere: twenty tracks before the cap.
    std::vector<Pose> early;
    std::vector<Pose> late;
    for (int i = 0; i < 10; ++i) {
        early.push_back(figure(0.9f, 0.05f + 0.1f * static_cast<float>(i), 0.2f));
        late.push_back(figure(0.9f, 0.05f + 0.1f * static_cast<float>(i), 0.8f));
    }
    tracker.update(early, 0);
    tracker.update(late, 1000);
    const auto tracks = tracker.tracks();
    // The cap of 18 keeps all ten tracks seen at 1000 and eight of the ten seen at 0.
    ASSERT_EQ(tracks.size(), 18u);
    int recent = 0;
    for (const auto& [id, track] : tracks)
        recent += track.lastSeen == 1000;
    EXPECT_EQ(recent, 10);
    // Every track from the later frame survives, so the tracks dropped come only from the earlier
    // one.
    for (std::int64_t id = 11; id <= 20; ++id)
        EXPECT_TRUE(tracks.contains(id)) << id;
}

TEST(Tracker, KeepsTheMatchedPoseAndItsTime)
{
    kx::Sensor::TrackerOKS tracker(1000, 0.2f);
    std::vector<Pose> poses{figure(0.9f, 0.5f, 0.5f)};
    tracker.update(poses, 10);
    // Shifted 0.01 and scored lower, the pose still matches track 1, whose stored pose and time
    // must then become the new ones.
    poses = {figure(0.7f, 0.51f, 0.5f)};
    tracker.update(poses, 20);
    const auto tracks = tracker.tracks();
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks.at(1).lastSeen, 20);
    EXPECT_EQ(tracks.at(1).pose.id, 1);
    EXPECT_FLOAT_EQ(tracks.at(1).pose.score, 0.7f);
    // Keypoint 0 sits 0.05 left of the figure's centre, so the stored track holds the moved pose
    // at 0.51, not the old one at 0.5.
    EXPECT_FLOAT_EQ(tracks.at(1).pose.keypointsNormalized[0].first, 0.51f - 0.05f);
}

TEST(Tracker, SurvivesScoresAndPositionsThatAreNotNumbers)
{
    kx::Sensor::TrackerOKS tracker(1000, 0.2f);
    std::vector<Pose> poses{figure(0.9f, 0.5f, 0.5f)};
    tracker.update(poses, 0);
    // A pose whose score and x position are NaN, sent together with a valid pose at the tracked
    // spot.
    Pose strange = figure(NAN, NAN, 0.5f);
    poses = {strange, figure(0.5f, 0.5f, 0.5f)};
    tracker.update(poses, 1000);
    // Both poses must come back with ids, the first holding the existing id 1 and the second a new
    // id 2.
    ASSERT_EQ(poses.size(), 2u);
    EXPECT_EQ(poses[0].id, 1);
    EXPECT_EQ(poses[1].id, 2);
}

} // namespace
