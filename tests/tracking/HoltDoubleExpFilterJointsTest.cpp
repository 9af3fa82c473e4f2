// The joint filter's frames: worked by hand, against a double-precision reference along random
// paths, the jitter filter, the deviation clamp, a still joint, the one-value @smoothing form
// and a new filter for a new person.
#include "tracking/HoltDoubleExpFilterJoints.h"

#include "HoltReference.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using kx::Sensor::HoltDoubleExpFilterJoints;
using kx::Sensor::joint_t;
using kx::Sensor::SmoothingParameters;
using kx::test::Position;
// Measurements are made in single precision from the start: g++ 12.2's vectorizer at -O2 can
// drop a double-to-float-to-double round trip, which would make a test's own copy of a
// measurement differ from what the filter received.
using Measure = std::array<float, 3>;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float largest = std::numeric_limits<float>::max();

joint_t at(float x, float y, float z)
{
    joint_t joint;
    joint.x = x;
    joint.y = y;
    joint.z = z;
    joint.confidence = 0.9f;
    return joint;
}

joint_t at(const Measure& m)
{
    return at(m[0], m[1], m[2]);
}

Position positionOf(const joint_t& joint)
{
    return {joint.x, joint.y, joint.z};
}

// Runs one measurement through joint j with the filter's own parameters.
Position smoothed(HoltDoubleExpFilterJoints& filter, const Measure& p, std::size_t j = 3)
{
    joint_t joint = at(p);
    filter.update(joint, j, filter.parameters());
    return positionOf(joint);
}

TEST(HoltFilter, FramesWorkedByHand)
{
    // Defaults: smoothing, correction and prediction 0.5, jitter radius 50 mm, deviation 40 mm.
    HoltDoubleExpFilterJoints filter(kx::Sensor::smoothingDefaults);
    struct Frame {
        float measured;
        double expected;
    };
    const Frame frames[] = {
        {1000.0, 1000.0},       // the first is taken as it is
        {1020.0, 1012.5},       // mean 1010, trend 5, plus half the trend
        {1030.0, 1019.375},     // 20 from 1010: pulled to 1018; level 1016.5, trend 5.75
        {1200.0, 1160.0},       // beyond the jitter radius; 1136.21875 is 63.78 away: pulled to 40
        {1200.0, 1210.5859375}, // level 1180.65625, trend 59.859375: overshoots by the prediction
    };
    for (const Frame& frame : frames) {
        const Position q = smoothed(filter, {frame.measured, -250.0, 2000.0});
        EXPECT_NEAR(q[0], frame.expected, 1e-3) << "measured " << frame.measured;
        EXPECT_EQ(q[1], -250.0);
        EXPECT_EQ(q[2], 2000.0);
    }
}

// A random path per joint: mostly small moves inside the jitter radius, some larger steps and
// now and then a jump, so that every branch of the filter is taken.
std::vector<Measure> randomPath(std::mt19937& random, std::size_t frames)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> kind(0, 9);
    Measure p{unit(random) * 500.0f, unit(random) * 500.0f, 1500.0f + unit(random) * 500.0f};
    std::vector<Measure> path;
    for (std::size_t i = 0; i < frames; ++i) {
        const int k = kind(random);
        const float size = k < 6 ? 20.0f : k < 9 ? 120.0f : 600.0f;
        for (float& c : p)
            c += unit(random) * size;
        path.push_back(p);
    }
    return path;
}

struct ParameterCase {
    const char* name;
    std::array<float, 5> stored;
};

class AgainstReference : public testing::TestWithParam<ParameterCase> {};

TEST_P(AgainstReference, EveryJointFollowsItsOwnReference)
{
    HoltDoubleExpFilterJoints filter(GetParam().stored);
    const SmoothingParameters parameters = filter.parameters();
    std::mt19937 random(20240611);
    std::vector<std::vector<Measure>> paths;
    std::vector<kx::test::HoltReference> references;
    for (std::size_t j = 0; j < kx::Sensor::jointCount; ++j) {
        paths.push_back(randomPath(random, 120));
        references.emplace_back(parameters);
    }
    // Joints interleaved frame by frame, as a skeleton updates them.
    for (std::size_t frame = 0; frame < 120; ++frame) {
        for (std::size_t j = 0; j < kx::Sensor::jointCount; ++j) {
            const Measure& p = paths[j][frame];
            const Position q = smoothed(filter, p, j);
            const Position expected = references[j].step(positionOf(at(p)));
            for (int i = 0; i < 3; ++i)
                ASSERT_NEAR(q[i], expected[i], 0.05) << "joint " << j << " frame " << frame;
            ASSERT_LE(kx::test::length(q, positionOf(at(p))), parameters.maxDeviationRadius * (1 + 1e-5) + 1e-3);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Smoothing, AgainstReference,
    testing::Values(ParameterCase{"Defaults", kx::Sensor::smoothingDefaults},
                    ParameterCase{"Light", {0.1f, 0.9f, 0.2f, 0.01f, 0.2f}},
                    ParameterCase{"Heavy", {0.95f, 0.1f, 2.0f, 0.1f, 0.05f}},
                    ParameterCase{"NoSmoothing", {0.0f, 0.0f, 0.0f, 0.0001f, 0.0f}},
                    ParameterCase{"WideRadii", {0.6f, 0.4f, 1.0f, 1.0f, 1.0f}},
                    ParameterCase{"UnboundedRadii", {0.5f, 0.5f, 0.5f, largest, largest}},
                    ParameterCase{"OneValueForm", {0.3f, nan, nan, nan, nan}}),
    [](const auto& info) { return info.param.name; });

// Smoothing, correction and prediction 0 leave the jitter filter alone at work; the deviation
// radius is unbounded. Two equal measurements put the level at `base` with no trend.
struct JitterCase {
    const char* name;
    float radiusMetres;
    float widen; // the caller's factor on the radii, 2 for weak and foot joints
    Measure offset;
    Measure expectedOffset;
};

class JitterFilter : public testing::TestWithParam<JitterCase> {};

TEST_P(JitterFilter, PullsSmallMovesBackInProportion)
{
    const JitterCase& c = GetParam();
    HoltDoubleExpFilterJoints filter({0.0f, 0.0f, 0.0f, c.radiusMetres, largest});
    const Measure base{1000.0f, 500.0f, 2000.0f};
    smoothed(filter, base);
    smoothed(filter, base);

    SmoothingParameters parameters = filter.parameters();
    parameters.jitterRadius *= c.widen;
    parameters.maxDeviationRadius *= c.widen;
    joint_t joint = at({base[0] + c.offset[0], base[1] + c.offset[1], base[2] + c.offset[2]});
    filter.update(joint, 3, parameters);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(positionOf(joint)[i], base[i] + c.expectedOffset[i], 1e-3) << "component " << i;
}

INSTANTIATE_TEST_SUITE_P(Smoothing, JitterFilter,
                         testing::Values(JitterCase{"HalfTheRadius", 0.1f, 1, {30, 40, 0}, {15, 20, 0}},
                                         JitterCase{"AFifth", 0.1f, 1, {0, -20, 0}, {0, -4, 0}},
                                         JitterCase{"NoMove", 0.1f, 1, {0, 0, 0}, {0, 0, 0}},
                                         JitterCase{"OnTheRadius", 0.1f, 1, {0, 0, 100}, {0, 0, 100}},
                                         JitterCase{"BeyondTheRadius", 0.1f, 1, {0, 90, 120}, {0, 90, 120}},
                                         JitterCase{"DoubledRadius", 0.1f, 2, {60, 0, 80}, {30, 0, 40}},
                                         JitterCase{"DoubledBeyond", 0.1f, 2, {0, 0, -250}, {0, 0, -250}},
                                         JitterCase{"SmallestRadius", 0.0f, 1, {0.03f, 0, 0.04f}, {0.015f, 0, 0.02f}}),
                         [](const auto& info) { return info.param.name; });

TEST(HoltFilter, PredictionBeyondTheDeviationRadiusIsPulledOntoItsSphere)
{
    // No smoothing, full correction, prediction 10, deviation radius 10 mm.
    HoltDoubleExpFilterJoints filter({0.0f, 1.0f, 10.0f, 0.0001f, 0.01f});
    const Measure first{1000.0f, 200.0f, 300.0f};
    EXPECT_EQ(smoothed(filter, first), positionOf(at(first)));
    // Moved by (6, 8, 0): level first + (3, 4, 0), trend the same, prediction 10 trends on, or
    // 45 mm past the measurement along the move: pulled back to 10 mm past it.
    const Measure second{1006.0f, 208.0f, 300.0f};
    const Position q = smoothed(filter, second);
    EXPECT_NEAR(q[0], 1012.0, 1e-3);
    EXPECT_NEAR(q[1], 216.0, 1e-3);
    EXPECT_NEAR(q[2], 300.0, 1e-3);
    EXPECT_NEAR(kx::test::length(q, positionOf(at(second))), 10.0, 1e-3);
}

TEST(HoltFilter, ZeroDeviationRadiusGivesTheMeasurement)
{
    HoltDoubleExpFilterJoints filter({0.5f, 0.5f, 0.5f, 0.05f, 0.0f});
    std::mt19937 random(7);
    for (const Measure& p : randomPath(random, 50))
        EXPECT_EQ(smoothed(filter, p), positionOf(at(p)));
}

class StillJoint : public testing::TestWithParam<ParameterCase> {};

TEST_P(StillJoint, StaysExactlyWhereItWasMeasured)
{
    HoltDoubleExpFilterJoints filter(GetParam().stored);
    const Measure still{-123.456f, 789.012f, 2345.678f};
    for (int frame = 0; frame < 40; ++frame)
        ASSERT_EQ(smoothed(filter, still), positionOf(at(still))) << "frame " << frame;
}

INSTANTIATE_TEST_SUITE_P(Smoothing, StillJoint,
                         testing::Values(ParameterCase{"Defaults", kx::Sensor::smoothingDefaults},
                                         ParameterCase{"Odd", {0.3f, 0.7f, 1.3f, 0.013f, 0.007f}},
                                         ParameterCase{"Full", {1.0f, 1.0f, 3.0f, 0.0001f, 0.0f}},
                                         ParameterCase{"OneValueForm", {0.9f, nan, nan, nan, nan}}),
                         [](const auto& info) { return info.param.name; });

TEST(HoltFilter, OneValueFormSmoothsWithTheDefaultsForTheRest)
{
    HoltDoubleExpFilterJoints oneValue({0.7f, nan, nan, nan, nan});
    HoltDoubleExpFilterJoints fiveValues({0.7f, 0.5f, 0.5f, 0.05f, 0.04f});
    std::mt19937 random(11);
    for (const Measure& p : randomPath(random, 80)) {
        const Position q = smoothed(oneValue, p);
        ASSERT_TRUE(std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]));
        ASSERT_EQ(q, smoothed(fiveValues, p));
    }
}

TEST(HoltFilter, NaNParametersPassedToAnUpdateTakeTheDefaults)
{
    HoltDoubleExpFilterJoints passedNaN(kx::Sensor::smoothingDefaults);
    HoltDoubleExpFilterJoints own(kx::Sensor::smoothingDefaults);
    const SmoothingParameters allNaN{nan, nan, nan, nan, nan};
    std::mt19937 random(13);
    for (const Measure& p : randomPath(random, 80)) {
        joint_t joint = at(p);
        passedNaN.update(joint, 0, allNaN);
        ASSERT_EQ(positionOf(joint), smoothed(own, p, 0));
    }
}

TEST(HoltFilter, ANewFilterStartsEveryJointOver)
{
    // A person's filter that has followed a moving joint, and the filter of a new person.
    HoltDoubleExpFilterJoints old(kx::Sensor::smoothingDefaults);
    const std::vector<Measure> path{{0, 0, 1000}, {10, 0, 1000}, {20, 0, 1000}, {30, 0, 1000}};
    for (std::size_t j = 0; j < kx::Sensor::jointCount; ++j)
        for (const Measure& p : path)
            smoothed(old, p, j);

    HoltDoubleExpFilterJoints renewed(kx::Sensor::smoothingDefaults);
    const Measure next{40, 0, 1000};
    EXPECT_NE(smoothed(old, next), positionOf(at(next)));
    for (std::size_t j = 0; j < kx::Sensor::jointCount; ++j)
        EXPECT_EQ(smoothed(renewed, next, j), positionOf(at(next))) << "joint " << j;
}

} // namespace
