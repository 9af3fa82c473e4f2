/*
 * Tests the precedence, printing and pre-release parsing of semver::version, and the exact
 * exception texts for invalid pre-release text.
 */
#include "utility/Semver.h"

#include <gtest/gtest.h>

namespace {

using semver::version;

TEST(Semver, PrecedenceChain)
{
    // Listed in strictly rising precedence, so compare must give the sign of the index difference:
    // "beta.2" before "beta.11" shows numeric parts compare as numbers, and "rc.1" before plain
    // 1.0.0 shows a pre-release ranks below its release.
    const std::vector<version> chain{
        {1, 0, 0, "alpha"}, {1, 0, 0, "alpha.1"}, {1, 0, 0, "alpha.beta"}, {1, 0, 0, "beta"},
        {1, 0, 0, "beta.2"}, {1, 0, 0, "beta.11"}, {1, 0, 0, "rc.1"}, {1, 0, 0},
        {1, 15, 0}, {1, 16, 0}, {1, 16, 1}, {2, 0, 0},
    };
    for (std::size_t i = 0; i < chain.size(); ++i)
        for (std::size_t j = 0; j < chain.size(); ++j)
            EXPECT_EQ(chain[i].compare(chain[j]), i < j ? -1 : (i > j ? 1 : 0))
                << chain[i].to_string() << " vs " << chain[j].to_string();
}

TEST(Semver, BuildTextIsIgnoredByComparisonButPrinted)
{
    const version plain(1, 16, 0);
    const version built(1, 16, 0, "", "x");
    // Build text "x" has no effect on comparison, but to_string prints it after '+'.
    EXPECT_EQ(plain.compare(built), 0);
    EXPECT_EQ(plain.to_string(), "1.16.0");
    EXPECT_EQ(version(1, 16, 0, "rc.1", "x").to_string(), "1.16.0-rc.1+x");
    // fmt::format prints a version as to_string does.
    EXPECT_EQ(fmt::format("{} < {}", version(1, 15, 0), plain), "1.15.0 < 1.16.0");
}

TEST(Semver, PrereleaseIdentifiers)
{
    EXPECT_TRUE(semver::prerelease_part("0").numeric);
    EXPECT_EQ(semver::prerelease_part("18446744073709551615").value, 18446744073709551615u);
    EXPECT_FALSE(semver::prerelease_part("0a").numeric);
    EXPECT_EQ(semver::prerelease::parse("x.7.y-z").text, "x.7.y-z");
    // split keeps empty parts, which validation then refuses.
    EXPECT_EQ(semver::split("a..b"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(Semver, RefusalTexts)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"01", "Pre-release part '01' is numeric but contains a leading zero."},
        {"a_b", "Pre-release part 'a_b' contains an invalid character."},
        {"a..b", "Pre-release identity contains an empty part."},
        {"rc.", "Pre-release identity contains an empty part."},
    };
    for (const auto& [text, message] : cases) {
        try {
            version(1, 0, 0, text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const semver::semver_exception& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
    EXPECT_THROW(version(1, 0, 0, "18446744073709551616"), std::out_of_range);
}

} // namespace
