/*
 * Checks that dai::Version parses dotted text with an optional build suffix after '+', prints it
 * back, and splits the semver part from the build info. It also checks that all comparison
 * operators agree on a set of ordered pairs, and that malformed text throws std::runtime_error.
 * Each test builds its own values, so nothing is shared between them.
 */
#include "depthai/device/Version.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Version, ParsesAndPrints)
{
    EXPECT_EQ(dai::Version("0.0.28").toString(), "0.0.28");
    EXPECT_EQ(dai::Version(3, 12, 0).toString(), "3.12.0");
    EXPECT_EQ(dai::Version("3.1.0"), dai::Version(3, 1, 0));

    // Text after '+' is kept as build info. toString gives it back, while toStringSemver and
    // getSemver drop it, and the semver copy then reports empty build info.
    const dai::Version build("0.0.28+5e1fa2c");
    EXPECT_EQ(build, dai::Version(0, 0, 28, "5e1fa2c"));
    EXPECT_EQ(build.toString(), "0.0.28+5e1fa2c");
    EXPECT_EQ(build.toStringSemver(), "0.0.28");
    EXPECT_EQ(build.getBuildInfo(), "5e1fa2c");
    EXPECT_EQ(build.getSemver(), dai::Version(0, 0, 28));
    EXPECT_EQ(build.getSemver().getBuildInfo(), "");
    EXPECT_EQ(dai::Version(1, 2, 3).getSemver(), dai::Version(1, 2, 3));
}

// Each pair in increasing order: every operator has to agree with it, both ways round.
TEST(Version, EveryOperatorAgreesWithTheOrder)
{
    // The first version of each case is strictly lower than the second. The loop below tests all
    // six operators in both directions and then each version against itself.
    struct Case {
        dai::Version lower;
        dai::Version higher;
    } cases[] = {
        {{0, 0, 9}, {0, 0, 28}},  // numbers compare as numbers, not as text
        {{0, 9, 99}, {1, 0, 0}},
        {{1, 9, 0}, {1, 10, 0}},
        {{2, 0, 0}, {10, 0, 0}},
        {{0, 0, 28}, {0, 0, 28, "1"}},  // a release before its builds
        {{0, 0, 28, "a"}, {0, 0, 28, "b"}},
        {{0, 0, 28, "zzz"}, {0, 0, 29}},  // the numbers first
    };
    for (const auto& c : cases) {
        const std::string pair = c.lower.toString() + " vs " + c.higher.toString();
        EXPECT_TRUE(c.lower < c.higher) << pair;
        EXPECT_FALSE(c.higher < c.lower) << pair;
        EXPECT_TRUE(c.lower <= c.higher) << pair;
        EXPECT_FALSE(c.higher <= c.lower) << pair;
        EXPECT_TRUE(c.higher > c.lower) << pair;
        EXPECT_FALSE(c.lower > c.higher) << pair;
        EXPECT_TRUE(c.higher >= c.lower) << pair;
        EXPECT_FALSE(c.lower >= c.higher) << pair;
        EXPECT_TRUE(c.lower != c.higher) << pair;
        EXPECT_FALSE(c.lower == c.higher) << pair;
        // Reflexive checks: each version equals itself and is never strictly less or greater than
        // itself.
        for (const auto& v : {c.lower, c.higher}) {
            EXPECT_TRUE(v == v && v <= v && v >= v) << v.toString();
            EXPECT_FALSE(v != v || v < v || v > v) << v.toString();
        }
    }
}

TEST(Version, RefusesMalformedText)
{
    // Each string must throw: too few or too many parts, an empty part, letters, a sign, a
    // trailing space, a '+' with nothing after it, a '-' prerelease, or a space inside the build
    // info.
    for (const char* text : {"", "1", "1.2", "1.2.", "1..3", "1.2.3.4", "a.b.c", "1.2.3 ", "-1.2.3", "1.2.3+",
                             "1.2.3-rc1", "1.2.3+a b"})
        EXPECT_THROW(dai::Version{std::string(text)}, std::runtime_error) << '"' << text << '"';
}

} // namespace
