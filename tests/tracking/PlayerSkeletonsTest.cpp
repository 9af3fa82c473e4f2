// Players and skeletons across frames: player numbers and states, the joints taken from the
// keypoints, their depth from the window round them, smoothing, the scene transform, and
// frames that fail without leaving a trace.
#include "tests/tracking/SkeletonFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using kx::Sensor::SkeletonState::isNew;
using kx::Sensor::SkeletonState::lost;
using kx::Sensor::SkeletonState::tracked;
using kx::test::person;

using Players = std::map<std::int64_t, std::pair<int, int>>; // tracker id: player id, state

// Collects player number and state per tracker id, and checks that each map key matches the
// skeleton's own trackerId.
Players playersOf(const kx::Sensor::trackedSkeletons_t& result)
{
    Players players;
    for (const auto& [id, skeleton] : result.skeletons) {
        EXPECT_EQ(skeleton.trackerId, id);
        players[id] = {skeleton.playerId, skeleton.state};
    }
    return players;
}

// Every player number is either free or held by exactly one skeleton.
void expectConserved(const kx::Sensor::PlayerSkeletons& keeper)
{
    // A multiset, so a number held by two skeletons counts twice instead of being merged away.
    std::multiset<int> held;
    for (const auto& [id, skeleton] : keeper.lastSkeletons().skeletons)
        held.insert(skeleton.playerId);
    const std::set<int> free = keeper.playerIds().freeIds();
    // Held plus free must make the pool's 30 numbers; together with the per-id checks below, this
    // catches a number that was lost as well as one handed out twice.
    EXPECT_EQ(held.size() + free.size(), 30u);
    for (const int id : held) {
        EXPECT_EQ(held.count(id), 1u) << id;
        EXPECT_FALSE(free.contains(id)) << id;
    }
}

using Skeletons = kx::test::SkeletonFixture;

TEST_F(Skeletons, NumbersPlayersAndFollowsTheirStates)
{
    struct Step {
        const char* what;
        std::vector<kx::Sensor::Pose> poses; // highest score first
        std::int64_t time;
        Players expected;
        std::int64_t expectedTime;
    };
    // A person missing for one frame stays, marked lost, and keeps their number. If they come back
    // on the next frame they are isNew again, still with number 2. A second empty frame drops
    // everyone and frees 1 and 2, which is why the newcomer at 700 gets 1. Frames with no poses
    // keep the last time (400) instead of their own.
    const std::vector<Step> steps{
        {"two new people: the higher score gets player 1", {person(9, 0.9f, 0.3f), person(7, 0.6f, 0.7f)}, 100,
         {{9, {1, isNew}}, {7, {2, isNew}}}, 100},
        {"both seen again", {person(9, 0.9f, 0.3f), person(7, 0.6f, 0.7f)}, 200,
         {{9, {1, tracked}}, {7, {2, tracked}}}, 200},
        {"one missing is lost for a frame", {person(9, 0.9f, 0.3f)}, 300, {{9, {1, tracked}}, {7, {2, lost}}}, 300},
        {"back the frame after: new again", {person(7, 0.95f, 0.7f), person(9, 0.9f, 0.3f)}, 400,
         {{9, {1, tracked}}, {7, {2, isNew}}}, 400},
        {"nobody: everybody lost, the time stays", {}, 500, {{9, {1, lost}}, {7, {2, lost}}}, 400},
        {"nobody again: all gone", {}, 600, {}, 400},
        {"a newcomer gets the smallest free number", {person(12, 0.5f)}, 700, {{12, {1, isNew}}}, 700},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const auto result = update(step.poses, step.time);
        EXPECT_EQ(playersOf(result), step.expected);
        EXPECT_EQ(result.tm_us, step.expectedTime);
        EXPECT_EQ(result.sequence, sequence);
        // The keeper must store exactly what it returned, so lastSkeletons matches the result
        // after every step.
        EXPECT_EQ(playersOf(players.lastSkeletons()), step.expected);
        expectConserved(players);
    }
}

// Keypoint positions 10k + 5, 7k + 3 for keypoint k: every joint shows where it came from.
nlohmann::json numberedBody(std::int64_t id, float confidence)
{
    // With confidence 0 every keypoint gets 0; otherwise keypoint k gets confidence + k/100. For
    // example, 0.5 gives keypoint 9 a confidence of 0.59, so each joint's confidence also shows
    // its source.
    nlohmann::json x = nlohmann::json::array(), y = nlohmann::json::array(), cf = nlohmann::json::array();
    for (int k = 0; k < 17; ++k) {
        x.push_back(10.0f * static_cast<float>(k) + 5.0f);
        y.push_back(7.0f * static_cast<float>(k) + 3.0f);
        cf.push_back(confidence == 0.0f ? 0.0f : confidence + static_cast<float>(k) / 100.0f);
    }
    return {{"x", x}, {"y", y}, {"cf", cf}, {"bound", {0, 0, 1, 1}}, {"score", 0.9}, {"id", id}};
}

nlohmann::json documentOf(std::vector<nlohmann::json> bodies, std::int64_t time = 1000)
{
    return {{"ct", 32}, {"sn", 1}, {"tm_us", time}, {"bd", bodies}};
}

TEST_F(Skeletons, TakesDerivesAndCopiesTheJoints)
{
    // Without confidence no joint samples depth: the pixels show.
    const auto result = updateDocument(documentOf({numberedBody(3, 0.0f)}));
    ASSERT_EQ(result.skeletons.size(), 1u);
    const auto& joints = result.skeletons.at(3).joints;
    const auto kp = [](int k) { return std::pair{10.0f * k + 5.0f, 7.0f * k + 3.0f}; };
    const auto mid = [](std::pair<float, float> a, std::pair<float, float> b) {
        return std::pair{(a.first + b.first) * 0.5f, (a.second + b.second) * 0.5f};
    };
    // The head is the midpoint of keypoints 3 (35, 24) and 4 (45, 31), which is (40, 27.5).
    const auto head = mid(kp(3), kp(4));
    const auto shoulders = mid(kp(5), kp(6));
    const auto waist = mid(kp(11), kp(12));
    // Joints 0 to 24 each copy one keypoint, and several share one: 0 to 3 all come from keypoint
    // 9. Joints 25 to 29 are midpoints running from the head down to the waist.
    const std::vector<std::pair<std::size_t, std::pair<float, float>>> expected{
        {0, kp(9)},   {1, kp(9)},   {2, kp(9)},   {3, kp(9)},   {4, kp(7)},   {5, kp(5)},
        {6, kp(10)},  {7, kp(10)},  {8, kp(10)},  {9, kp(10)},  {10, kp(8)},  {11, kp(6)},
        {12, kp(15)}, {13, kp(15)}, {14, kp(13)}, {15, kp(11)}, {16, kp(16)}, {17, kp(16)},
        {18, kp(14)}, {19, kp(12)}, {20, kp(3)},  {21, kp(1)},  {22, kp(4)},  {23, kp(2)},
        {24, kp(0)},  {25, head},   {26, mid(head, shoulders)},  {27, shoulders},
        {28, mid(shoulders, waist)}, {29, waist}};
    // The table must cover every joint, or some joint would go unchecked.
    ASSERT_EQ(expected.size(), kx::Sensor::jointCount);
    for (const auto& [j, position] : expected) {
        SCOPED_TRACE(kx::Sensor::jointNames[j]);
        EXPECT_FLOAT_EQ(joints[j].x, position.first);
        EXPECT_FLOAT_EQ(joints[j].y, position.second);
        EXPECT_EQ(joints[j].z, 0.0f);
        EXPECT_EQ(joints[j].confidence, 0.0f);
        // With no confidence there is no depth, so z stays 0 and the orientation stays (0, 0, 0,
        // 1).
        EXPECT_EQ(joints[j].orientation, (std::array<float, 4>{0, 0, 0, 1}));
    }
}

TEST_F(Skeletons, DerivedJointsAverageTheirSourcesConfidences)
{
    const auto result = updateDocument(documentOf({numberedBody(3, 0.5f)}));
    const auto& joints = result.skeletons.at(3).joints;
    // cf(k) is 0.5 + k/100. For example, the head is (0.53 + 0.54) / 2 = 0.535.
    const auto cf = [](int k) { return 0.5f + static_cast<float>(k) / 100.0f; };
    const float head = (cf(3) + cf(4)) * 0.5f;
    const float shoulders = (cf(5) + cf(6)) * 0.5f;
    const float waist = (cf(11) + cf(12)) * 0.5f;
    EXPECT_FLOAT_EQ(joints[25].confidence, head);
    // Joint 26 is a midpoint of two derived joints: head 0.535 and shoulders 0.555 give 0.545.
    EXPECT_FLOAT_EQ(joints[26].confidence, (head + shoulders) * 0.5f);
    EXPECT_FLOAT_EQ(joints[27].confidence, shoulders);
    EXPECT_FLOAT_EQ(joints[28].confidence, (shoulders + waist) * 0.5f);
    EXPECT_FLOAT_EQ(joints[29].confidence, waist);
    // Joint 0 copies keypoint 9, so its confidence is 0.59.
    EXPECT_FLOAT_EQ(joints[0].confidence, cf(9));
    EXPECT_FLOAT_EQ(joints[16].confidence, cf(16));
    // Every joint found its depth: 1000 mm everywhere.
    for (std::size_t j = 0; j < kx::Sensor::jointCount; ++j)
        EXPECT_FLOAT_EQ(joints[j].z, 1000.0f) << kx::Sensor::jointNames[j];
}

// Only the nose is sure of itself; the rest has no confidence.
nlohmann::json noseAt(float x, float y)
{
    nlohmann::json body = numberedBody(5, 0.0f);
    body["x"][0] = x;
    body["y"][0] = y;
    body["cf"][0] = 0.9f;
    return body;
}

TEST_F(Skeletons, SamplesTheDepthWindowRoundEachJoint)
{
    // Joint 24 is the one copied from keypoint 0, the keypoint noseAt places.
    constexpr std::size_t nose = 24;
    struct Case {
        const char* what;
        float x;
        float y;
        std::function<void(cv::Mat&)> paint;
        float depth; // 0: no depth, the joint keeps its pixel with confidence 0
    };
    // Clears the first count pixels of the 10 x 10 window row by row, which leaves 100 - count
    // non-zero samples.
    const auto zeros = [](int count) {
        return [count](cv::Mat& d) {
            // Window of (100, 50): rows 45 to 54, columns 95 to 104.
            for (int i = 0; i < count; ++i)
                d.at<std::uint16_t>(45 + i / 10, 95 + i % 10) = 0;
        };
    };
    // 65 zeros leave 35 samples, the fewest accepted, while 66 leave 34, which is refused. A
    // rounded position of 100.5 becomes 101, so the window covers columns 96 to 105 and takes in
    // the painted column 105. Its 10 pixels at 5000 with 90 at 1000 average to 1400.
    const std::vector<Case> cases{
        {"even depth", 100.0f, 50.0f, [](cv::Mat&) {}, 1000.0f},
        {"35 samples are enough", 100.0f, 50.0f, zeros(65), 1000.0f},
        {"34 are not", 100.0f, 50.0f, zeros(66), 0.0f},
        {"the mean of the non-zero samples", 100.0f, 50.0f,
         [](cv::Mat& d) {
             // Rows 45 to 49 of the window become 3000, which is 50 samples.
             d(cv::Rect(95, 45, 10, 5)).setTo(3000);
             // Row 50 becomes 0 and drops out, which leaves rows 51 to 54 at 1000 (40 samples),
             // for a mean of about 2111.1.
             d(cv::Rect(95, 50, 10, 1)).setTo(0);
         },
         (50 * 3000.0f + 40 * 1000.0f) / 90.0f},
        {"at the top left corner the window is held 5 pixels inside", 0.0f, 0.0f,
         [](cv::Mat& d) {
             d.setTo(0);
             // Only the 10 x 10 block at the origin has depth, so a value of 3000 proves the
             // window was moved inward to columns and rows 0 to 9.
             d(cv::Rect(0, 0, 10, 10)).setTo(3000);
         },
         3000.0f},
        {"at the bottom right corner too", 639.6f, 399.7f,
         [](cv::Mat& d) {
             d.setTo(0);
             // 639.6 rounds to 640, past the last column, so the window must be held to columns
             // 630 to 639 and rows 390 to 399.
             d(cv::Rect(630, 390, 10, 10)).setTo(2500);
         },
         2500.0f},
        {"far outside the image", -1e30f, 1e30f,
         [](cv::Mat& d) {
             d.setTo(0);
             // x of -1e30 is held at the left edge and y of 1e30 at the bottom, so the window
             // lands on the painted block at (0, 390).
             d(cv::Rect(0, 390, 10, 10)).setTo(1500);
         },
         1500.0f},
        {"halves round away from zero", 100.5f, 50.0f, [](cv::Mat& d) { d(cv::Rect(105, 0, 1, 400)).setTo(5000); },
         (90 * 1000.0f + 10 * 5000.0f) / 100.0f},
        {"a position that is not a number", NAN, 50.0f, [](cv::Mat&) {}, 0.0f},
        {"a depth image too small for the window", 100.0f, 50.0f, [](cv::Mat& d) { d = cv::Mat(9, 9, CV_16UC1, cv::Scalar(1000)); },
         0.0f},
        {"no depth image", 100.0f, 50.0f, [](cv::Mat& d) { d = cv::Mat(); }, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a uniform 1000 mm, 640 x 400 depth image before it is painted.
        depthPixels = cv::Mat(400, 640, CV_16UC1, cv::Scalar(1000));
        c.paint(depthPixels);
        // A fresh keeper per case, so no filter or player number carries over between cases.
        kx::Sensor::PlayerSkeletons fresh;
        cv::UMatmeta depth;
        // An empty Mat leaves depth.image empty, which gives the case with no depth image.
        if (!depthPixels.empty())
            depthPixels.copyTo(depth.image);
        const auto result = fresh.updateSkeletons(documentOf({noseAt(c.x, c.y)}), depth,
                                                  {smoothing, filterReset, placement});
        ASSERT_EQ(result.skeletons.size(), 1u);
        const auto& joint = result.skeletons.at(5).joints[nose];
        // Without depth the joint keeps its pixel position and confidence 0. NaN is checked with
        // isnan, because NaN never equals itself.
        if (c.depth == 0.0f) {
            EXPECT_EQ(joint.confidence, 0.0f);
            EXPECT_TRUE(std::isnan(c.x) ? std::isnan(joint.x) : joint.x == c.x);
            EXPECT_EQ(joint.y, c.y);
            EXPECT_EQ(joint.z, 0.0f);
            continue;
        }
        // A new filter takes its first measurement unchanged.
        const Eigen::Vector3f expected = cameraPoint(c.x, c.y, c.depth);
        EXPECT_FLOAT_EQ(joint.confidence, 0.9f);
        // The tolerance is relative plus 1e-3 absolute, because camera coordinates can be large or
        // close to zero.
        EXPECT_NEAR(joint.x, expected.x(), std::abs(expected.x()) * 1e-5f + 1e-3f);
        EXPECT_NEAR(joint.y, expected.y(), std::abs(expected.y()) * 1e-5f + 1e-3f);
        EXPECT_FLOAT_EQ(joint.z, c.depth);
    }
}

TEST_F(Skeletons, RefusesADepthImageOfAnotherKind)
{
    // The depth is 32-bit float, unlike the 16-bit images used elsewhere. Even on the second frame
    // nothing is returned or stored.
    depthPixels = cv::Mat(400, 640, CV_32FC1, cv::Scalar(1000));
    update({person(1)});
    const auto result = update({person(1)});
    EXPECT_TRUE(result.skeletons.empty());
    EXPECT_TRUE(players.lastSkeletons().skeletons.empty());
}

TEST_F(Skeletons, PlacesJointsInTheScene)
{
    // Eigen applies the scaling first: millimetres times 0.001, then shifted by (10, 20, 30).
    Eigen::Affine3f world = Eigen::Translation3f(10.0f, 20.0f, 30.0f) * Eigen::Scaling(0.001f);
    placement.world = world.matrix();
    const auto result = updateDocument(documentOf({noseAt(420.0f, 100.0f)}));
    const auto& nose = result.skeletons.at(5).joints[24];
    const Eigen::Vector3f expected = world * cameraPoint(420.0f, 100.0f, 1000.0f);
    EXPECT_FLOAT_EQ(nose.x, expected.x());
    EXPECT_FLOAT_EQ(nose.y, expected.y());
    EXPECT_FLOAT_EQ(nose.z, expected.z());
    // A joint without depth stays in pixels.
    EXPECT_FLOAT_EQ(result.skeletons.at(5).joints[0].x, 95.0f);
}

// The ankle (13) and its copy the foot (12) get the same measurement; the feet and weak
// joints are smoothed with doubled radii.
TEST_F(Skeletons, SmoothsFeetAndWeakJointsWithDoubledRadii)
{
    struct Case {
        std::size_t joint;
        float confidence;
        bool doubled;
    };
    // Ankle 13 at 0.9 uses normal radii, while its copy 12 is doubled. At 0.1 joint 13 is doubled,
    // but at 0.2 it is not. Joint 16 is doubled even at full confidence.
    const Case cases[] = {{13, 0.9f, false}, {12, 0.9f, true}, {13, 0.1f, true}, {13, 0.2f, false},
                          {16, 1.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << kx::Sensor::jointNames[c.joint] << " at " << c.confidence);
        kx::Sensor::PlayerSkeletons fresh;
        // A reference filter fed the same measurements with the radii the case expects. The keeper
        // must match it exactly, so the wrong radii would show.
        kx::Sensor::HoltDoubleExpFilterJoints reference(smoothing);
        kx::Sensor::SmoothingParameters parameters = reference.parameters();
        if (c.doubled) {
            parameters.jitterRadius *= 2.0f;
            parameters.maxDeviationRadius *= 2.0f;
        }
        // Per the joint table, joints 12 and 13 come from keypoint 15 and joint 16 from keypoint
        // 16.
        const int ankle = c.joint >= 16 ? 16 : 15;
        // Still, still, then 60 mm to the side: more than the jitter radius, less than its double.
        for (const float x : {300.0f, 300.0f, 330.0f, 331.0f}) {
            nlohmann::json body = numberedBody(5, 0.0f);
            body["x"][ankle] = x;
            body["y"][ankle] = 200.0f;
            body["cf"][ankle] = c.confidence;
            cv::UMatmeta depth;
            depthPixels.copyTo(depth.image);
            const auto result =
                fresh.updateSkeletons(documentOf({body}), depth, {smoothing, filterReset, placement});
            const Eigen::Vector3f p = cameraPoint(x, 200.0f, 1000.0f);
            kx::Sensor::joint_t measured{p.x(), p.y(), p.z(), c.confidence};
            // The reference and the keeper get the same joint index and confidence, so only the
            // radii can differ.
            reference.update(measured, c.joint, parameters);
            const auto& joint = result.skeletons.at(5).joints[c.joint];
            EXPECT_FLOAT_EQ(joint.x, measured.x) << x;
            EXPECT_FLOAT_EQ(joint.z, measured.z) << x;
        }
    }
}

TEST_F(Skeletons, RenewsTheFiltersAfterTheSmoothingChanged)
{
    for (const bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed" : "unchanged");
        kx::Sensor::PlayerSkeletons fresh;
        // Starts at 0, and the first successful frame sets it to 1, which shows the keeper renews
        // its filters and then marks the renewal done.
        filterReset = 0;
        const auto frame = [&](float x) {
            cv::UMatmeta depth;
            depthPixels.copyTo(depth.image);
            return fresh.updateSkeletons(documentOf({noseAt(x, 100.0f)}), depth, {smoothing, filterReset, placement});
        };
        frame(100.0f);
        EXPECT_EQ(filterReset.load(), 1);
        // Clearing it requests new filters before the next frame.
        if (changed)
            filterReset = 0; // as @smoothing does after storing new values
        const auto second = frame(200.0f);
        const float x = second.skeletons.at(5).joints[24].x;
        // A new filter takes the measurement as it is; the old one averages with the last.
        if (changed) {
            EXPECT_FLOAT_EQ(x, cameraPoint(200.0f, 100.0f, 1000.0f).x());
        } else {
            EXPECT_NE(x, cameraPoint(200.0f, 100.0f, 1000.0f).x());
        }
        // Both ways, a successful frame leaves it at 1.
        EXPECT_EQ(filterReset.load(), 1);
    }
}

TEST_F(Skeletons, AFailedFrameLeavesNoTrace)
{
    update({person(7, 0.9f, 0.3f), person(9, 0.8f, 0.7f)}, 100);
    // 7 holds 1 and 9 holds 2. Because 9 is lost, the 28 free numbers and this state must survive
    // every failed frame below.
    update({person(7, 0.9f, 0.3f)}, 200); // 9 lost: player 2 is put back by the next frame
    const Players before = playersOf(players.lastSkeletons());
    ASSERT_EQ(before, (Players{{7, {1, tracked}}, {9, {2, lost}}}));
    const std::set<int> freeBefore = players.playerIds().freeIds();
    ASSERT_EQ(freeBefore.size(), 28u);

    struct Case {
        const char* what;
        nlohmann::json document;
    };
    // Without cf the body cannot be read, which fails the document.
    nlohmann::json broken = numberedBody(7, 0.5f);
    broken.erase("cf");
    // In the first case, newcomer 11 would take number 3 before the failure, and that number must
    // come back. The others fail on a text id, a missing bd, a null document and a bd that is no
    // array.
    const std::vector<Case> cases{
        {"a body without confidences, after a newcomer took a number",
         documentOf({broken, numberedBody(11, 0.5f)})},
        {"a body whose id is text", documentOf({nlohmann::json{{"id", "seven"}}, numberedBody(11, 0.5f)})},
        {"no bodies at all", nlohmann::json{{"ct", 32}, {"tm_us", 5}}},
        {"no document", nlohmann::json()},
        {"bodies that are no list", nlohmann::json{{"ct", 32}, {"tm_us", 5}, {"bd", 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset to 0, so a renewal triggered by a failed frame would show as 1.
        filterReset = 0;
        const auto result = updateDocument(c.document);
        EXPECT_TRUE(result.skeletons.empty());
        // A failed frame returns time 0, while the stored frame keeps 200.
        EXPECT_EQ(result.tm_us, 0);
        EXPECT_EQ(result.sequence, sequence);
        EXPECT_EQ(playersOf(players.lastSkeletons()), before);
        EXPECT_EQ(players.lastSkeletons().tm_us, 200);
        EXPECT_EQ(players.playerIds().freeIds(), freeBefore);
        // The renewal still waits for a frame that succeeds.
        EXPECT_EQ(filterReset.load(), 0);
    }
    // The next good frame goes on from the last good one.
    const auto result = update({person(7, 0.9f, 0.3f), person(11, 0.5f, 0.7f)}, 300);
    EXPECT_EQ(playersOf(result), (Players{{7, {1, tracked}}, {11, {2, isNew}}}));
    expectConserved(players);
}

TEST_F(Skeletons, AThirtyFirstPlayerFailsTheFrame)
{
    std::vector<kx::Sensor::Pose> thirty;
    for (int id = 1; id <= 30; ++id)
        thirty.push_back(person(id, 1.0f - static_cast<float>(id) / 100.0f));
    ASSERT_EQ(update(thirty).skeletons.size(), 30u);
    std::vector<kx::Sensor::Pose> more = thirty;
    // A 31st person finds the pool empty, so the whole frame fails and the 30 skeletons already
    // held stay as they were.
    more.push_back(person(31, 0.1f));
    const auto result = update(more);
    EXPECT_TRUE(result.skeletons.empty());
    EXPECT_EQ(players.lastSkeletons().skeletons.size(), 30u);
    EXPECT_TRUE(players.playerIds().freeIds().empty());
    expectConserved(players);
    // Without the newcomer the frame goes through.
    EXPECT_EQ(update(thirty).skeletons.size(), 30u);
}

} // namespace
