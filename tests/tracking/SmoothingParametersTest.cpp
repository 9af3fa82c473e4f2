// What the filter makes of @smoothing's stored values and of the parameters a caller passes:
// defaults for the one-value form's NaNs, millimetres for the radii, and values held where the
// filter neither divides by zero nor grows without bound.
#include "tracking/SmoothingParameters.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace {

using kx::Sensor::SmoothingParameters;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float largest = std::numeric_limits<float>::max();

void expectParameters(const SmoothingParameters& actual, const SmoothingParameters& expected)
{
    EXPECT_FLOAT_EQ(actual.smoothing, expected.smoothing);
    EXPECT_FLOAT_EQ(actual.correction, expected.correction);
    EXPECT_FLOAT_EQ(actual.prediction, expected.prediction);
    EXPECT_FLOAT_EQ(actual.jitterRadius, expected.jitterRadius);
    EXPECT_FLOAT_EQ(actual.maxDeviationRadius, expected.maxDeviationRadius);
}

struct StoredCase {
    const char* name;
    std::array<float, 5> stored; // radii in metres
    SmoothingParameters expected; // radii in millimetres
};

class FromStoredValues : public testing::TestWithParam<StoredCase> {};

TEST_P(FromStoredValues, GiveTheFiltersParameters)
{
    expectParameters(kx::Sensor::smoothingParameters(GetParam().stored), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Smoothing, FromStoredValues,
    testing::Values(
        StoredCase{"Defaults", {0.5f, 0.5f, 0.5f, 0.05f, 0.04f}, {0.5f, 0.5f, 0.5f, 50.0f, 40.0f}},
        StoredCase{"FiveValues", {0.25f, 0.75f, 2.0f, 0.1f, 0.02f}, {0.25f, 0.75f, 2.0f, 100.0f, 20.0f}},
        // The one-value form changes the smoothing alone; the rest keep their defaults.
        StoredCase{"OneValueForm", {0.7f, nan, nan, nan, nan}, {0.7f, 0.5f, 0.5f, 50.0f, 40.0f}},
        StoredCase{"AllNaN", {nan, nan, nan, nan, nan}, {0.5f, 0.5f, 0.5f, 50.0f, 40.0f}},
        StoredCase{"SmallestJitterRadius", {0.5f, 0.5f, 0.5f, 0.0001f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.1f, 0.0f}},
        StoredCase{"ZeroJitterRadius", {0.5f, 0.5f, 0.5f, 0.0f, 0.04f}, {0.5f, 0.5f, 0.5f, 0.1f, 40.0f}},
        StoredCase{"BelowRange", {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f}, {0.0f, 0.0f, 0.0f, 0.1f, 0.0f}},
        StoredCase{"AboveRange", {2.0f, 2.0f, largest, largest, largest}, {1.0f, 1.0f, largest, inf, inf}},
        StoredCase{"Infinities", {inf, -inf, inf, inf, -inf}, {1.0f, 0.0f, largest, inf, 0.0f}}),
    [](const auto& info) { return info.param.name; });

struct PassedCase {
    const char* name;
    SmoothingParameters passed; // millimetres, as update takes them
    SmoothingParameters expected;
};

class PassedParameters : public testing::TestWithParam<PassedCase> {};

TEST_P(PassedParameters, AreMadeUsable)
{
    expectParameters(kx::Sensor::usable(GetParam().passed), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Smoothing, PassedParameters,
    testing::Values(
        PassedCase{"InRange", {0.3f, 0.2f, 0.1f, 12.0f, 7.0f}, {0.3f, 0.2f, 0.1f, 12.0f, 7.0f}},
        // Weak joints get doubled radii: the largest stored radius doubles to infinity.
        PassedCase{"DoubledToInfinity", {0.5f, 0.5f, 0.5f, inf, inf}, {0.5f, 0.5f, 0.5f, inf, inf}},
        PassedCase{"NaN", {nan, nan, nan, nan, nan}, {0.5f, 0.5f, 0.5f, 50.0f, 40.0f}},
        PassedCase{"ZeroJitterRadius", {0.5f, 0.5f, 0.5f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.1f, 0.0f}},
        PassedCase{"Negative", {-0.5f, -1.0f, -2.0f, -3.0f, -4.0f}, {0.0f, 0.0f, 0.0f, 0.1f, 0.0f}},
        PassedCase{"InfinitePrediction", {1.5f, 3.0f, inf, 5.0f, 5.0f}, {1.0f, 1.0f, largest, 5.0f, 5.0f}}),
    [](const auto& info) { return info.param.name; });

} // namespace
