// Joints that are no measurement (no confidence, at the origin, not finite), positions at the
// end of float's range and indices beyond the joints: the filter never hands out NaN or
// infinity that it made itself, and a joint's history starts over so the next measurement is
// taken as it is.
#include "tracking/HoltDoubleExpFilterJoints.h"

#include "support/ErrorText.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kx::Sensor::HoltDoubleExpFilterJoints;
using kx::Sensor::joint_t;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float largest = std::numeric_limits<float>::max();

// Confidence defaults to 0.9, so a joint made here is a measurement unless a case passes 0 or NaN.
joint_t at(float x, float y, float z, float confidence = 0.9f)
{
    joint_t joint;
    joint.x = x;
    joint.y = y;
    joint.z = z;
    joint.confidence = confidence;
    return joint;
}

// Compares the whole object byte for byte, so a NaN field matches the same NaN where == on floats
// would fail, and -0.0 does not match 0.0.
bool sameBits(const joint_t& a, const joint_t& b)
{
    return std::memcmp(&a, &b, sizeof(joint_t)) == 0;
}

bool finite(const joint_t& joint)
{
    return std::isfinite(joint.x) && std::isfinite(joint.y) && std::isfinite(joint.z);
}

struct NoMeasurementCase {
    const char* name;
    joint_t joint;
};

class NoMeasurement : public testing::TestWithParam<NoMeasurementCase> {};

TEST_P(NoMeasurement, IsLeftAsItCameAndStartsTheJointOver)
{
    HoltDoubleExpFilterJoints filter(kx::Sensor::smoothingDefaults);
    // Every update goes to joint 5 with the filter's own parameters and returns the updated copy,
    // so each step's result can be checked.
    const auto update = [&](joint_t joint) {
        filter.update(joint, 5, filter.parameters());
        return joint;
    };
    // A joint on the move, well into its smoothing.
    for (float x : {900.0f, 950.0f, 1000.0f, 1030.0f})
        update(at(x, 0.0f, 1000.0f));

    // Whatever the case, the filter must hand back these exact bytes: an input that is no
    // measurement is neither smoothed nor rewritten.
    const joint_t invalid = GetParam().joint;
    EXPECT_TRUE(sameBits(update(invalid), invalid));

    // The next measurement is taken as it is, the one after is averaged with it (not with the
    // invalid one): mean 1010, trend 5, plus half the trend.
    const joint_t next = at(1000.0f, 0.0f, 1000.0f);
    // Bit-equal to its input, so after the invalid joint this is handled as a first measurement
    // and the earlier path through 1030 is forgotten.
    EXPECT_TRUE(sameBits(update(next), next));
    const joint_t after = update(at(1020.0f, 0.0f, 1000.0f));
    EXPECT_FLOAT_EQ(after.x, 1012.5f);
    EXPECT_EQ(after.y, 0.0f);
    EXPECT_EQ(after.z, 1000.0f);
}

// Invalid by confidence (zero or NaN), by lying exactly at the origin with either sign of zero, or
// by a coordinate that is NaN or infinite.
INSTANTIATE_TEST_SUITE_P(Smoothing, NoMeasurement,
                         testing::Values(NoMeasurementCase{"NoConfidence", at(1040.0f, 0.0f, 1000.0f, 0.0f)},
                                         NoMeasurementCase{"NaNConfidence", at(1040.0f, 0.0f, 1000.0f, nan)},
                                         NoMeasurementCase{"AtTheOrigin", at(0.0f, 0.0f, 0.0f)},
                                         NoMeasurementCase{"AtTheOriginNegativeZero", at(-0.0f, 0.0f, -0.0f)},
                                         NoMeasurementCase{"NaNX", at(nan, 0.0f, 1000.0f)},
                                         NoMeasurementCase{"InfiniteY", at(1040.0f, inf, 1000.0f)},
                                         NoMeasurementCase{"MinusInfiniteZ", at(1040.0f, 0.0f, -inf)},
                                         NoMeasurementCase{"AllNaN", at(nan, nan, nan, nan)}),
                         [](const auto& info) { return info.param.name; });

TEST(JointInput, OnlyTheUpdatedJointStartsOver)
{
    HoltDoubleExpFilterJoints filter(kx::Sensor::smoothingDefaults);
    // Two measurements each give joints 4 and 5 a level and a trend before joint 4 alone is lost.
    for (std::size_t j : {4u, 5u})
        for (float x : {1000.0f, 1020.0f}) {
            joint_t joint = at(x, 0.0f, 1000.0f);
            filter.update(joint, j, filter.parameters());
        }
    // A NaN x makes this update no measurement, and only joint 4 is updated.
    joint_t lost = at(nan, 0.0f, 1000.0f);
    filter.update(lost, 4, filter.parameters());

    // Joint 5 kept its history (its level and trend pull the move in); joint 4 starts over.
    joint_t five = at(1200.0f, 0.0f, 1000.0f);
    filter.update(five, 5, filter.parameters());
    EXPECT_NE(five.x, 1200.0f);
    joint_t four = at(1200.0f, 0.0f, 1000.0f);
    filter.update(four, 4, filter.parameters());
    // Exactly 1200, the raw measurement, because joint 4 has no history left to blend with.
    EXPECT_EQ(four.x, 1200.0f);
}

TEST(JointInput, ConfidenceAndOrientationStay)
{
    HoltDoubleExpFilterJoints filter(kx::Sensor::smoothingDefaults);
    for (float x : {1000.0f, 1020.0f, 1030.0f}) {
        // A low but nonzero confidence still counts as a measurement; the checks hold on every
        // frame, the first included.
        joint_t joint = at(x, 10.0f, 1000.0f, 0.15f);
        joint.orientation = {0.1f, 0.2f, 0.3f, 0.9f};
        filter.update(joint, 12, filter.parameters());
        EXPECT_EQ(joint.confidence, 0.15f);
        EXPECT_EQ(joint.orientation, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.9f}));
    }
}

struct FarCase {
    const char* name;
    std::array<float, 5> stored;
    std::vector<joint_t> path;
};

class FarPositions : public testing::TestWithParam<FarCase> {};

// Parameters come from the case, and results are read through the filter's own parameters, so the
// two match.
TEST_P(FarPositions, NeverGiveNaNOrInfinity)
{
    HoltDoubleExpFilterJoints filter(GetParam().stored);
    for (const joint_t& measured : GetParam().path) {
        joint_t joint = measured;
        filter.update(joint, 0, filter.parameters());
        // Checked after every update, not just at the end, so the first frame that goes wrong is
        // the one reported.
        ASSERT_TRUE(finite(joint)) << joint.x << " " << joint.y << " " << joint.z;
    }
    // Back near the origin, the joint's results stay finite and within the deviation radius.
    for (int frame = 0; frame < 8; ++frame) {
        joint_t joint = at(10.0f, 20.0f, 30.0f);
        filter.update(joint, 0, filter.parameters());
        ASSERT_TRUE(finite(joint)) << "frame " << frame;
        // The operands are promoted to double before hypot, so a wild result does not overflow
        // before it is compared.
        const double e = std::hypot(joint.x - 10.0, joint.y - 20.0, joint.z - 30.0);
        // The small relative slack allows for rounding in the filter's float arithmetic at the
        // radius.
        EXPECT_LE(e, filter.parameters().maxDeviationRadius * (1 + 1e-6)) << "frame " << frame;
    }
}

// OppositeEnds swings all coordinates between float's extremes, FromNearToFar jumps from small
// values to 3e38, LargestPrediction multiplies the trend by float's largest value, and
// UnboundedRadii sets both radii to that value with full smoothing and correction.
INSTANTIATE_TEST_SUITE_P(
    Smoothing, FarPositions,
    testing::Values(
        FarCase{"OppositeEnds",
                kx::Sensor::smoothingDefaults,
                {at(largest, -largest, largest), at(-largest, largest, -largest), at(largest, largest, largest),
                 at(-largest, -largest, -largest), at(largest, 0.0f, 0.0f)}},
        FarCase{"FromNearToFar",
                kx::Sensor::smoothingDefaults,
                {at(1.0f, 1.0f, 1.0f), at(2.0f, 2.0f, 2.0f), at(3e38f, 3e38f, 3e38f), at(-3e38f, 1.0f, 1.0f),
                 at(1.0f, 1.0f, 1.0f)}},
        FarCase{"LargestPrediction",
                {0.5f, 1.0f, largest, 0.05f, largest},
                {at(1000.0f, 0.0f, 0.0f), at(1100.0f, 0.0f, 0.0f), at(1200.0f, 0.0f, 0.0f), at(1300.0f, 0.0f, 0.0f)}},
        FarCase{"UnboundedRadii",
                {1.0f, 1.0f, 3.0f, largest, largest},
                {at(1e30f, 0.0f, 1.0f), at(3e38f, 0.0f, 1.0f), at(-3e38f, 0.0f, 1.0f), at(3e38f, 0.0f, 1.0f)}}),
    [](const auto& info) { return info.param.name; });

TEST(JointInput, AnIndexBeyondTheJointsIsRefused)
{
    HoltDoubleExpFilterJoints filter(kx::Sensor::smoothingDefaults);
    // 30 is the first index past the last joint, 29, and the largest size_t must be refused the
    // same way.
    for (std::size_t j : {std::size_t{30}, std::size_t{1000}, std::numeric_limits<std::size_t>::max()}) {
        joint_t joint = at(1.0f, 2.0f, 3.0f);
        // The message names the refused index and the last valid one.
        kx::test::expectError<std::out_of_range>([&] { filter.update(joint, j, filter.parameters()); },
                                                 "joint index " + std::to_string(j) + " is beyond the last joint, 29");
        // A refused update leaves the joint untouched.
        EXPECT_TRUE(sameBits(joint, at(1.0f, 2.0f, 3.0f)));
    }
}

} // namespace
