// The runner's reference of kx.oriel: written from a box just made, trying each attribute on
// boxes of its own, which leave the described box as it was and print nothing.
#include "support/TempFolder.h"
#include "tools/kxpatch/Runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Outcome = kxpatch::Runner::Outcome;

class ReferenceScript : public ::testing::Test {
protected:
    ReferenceScript() { EXPECT_TRUE(runner.load(KX_ORIEL_EXTERNAL)) << err.str(); }

    Outcome line(const std::string& text) { return runner.runLine(text); }

    // What the lines printed.
    std::string printed(const std::string& lines)
    {
        const std::size_t from = out.str().size();
        std::istringstream in(lines);
        for (std::string text; std::getline(in, text);)
            EXPECT_EQ(line(text), Outcome::next) << text << "\n" << err.str();
        return out.str().substr(from);
    }

    kx::test::TempFolder folder;
    kx::test::ScopedEnv dataHome{"XDG_DATA_HOME", (folder / "home").string()};
    kx::test::ScopedEnv cacheHome{"XDG_CACHE_HOME", (folder / "cache").string()};
    std::ostringstream out;
    std::ostringstream err;
    kxpatch::Runner runner{out, err};
};

TEST_F(ReferenceScript, LeavesTheBoxItDescribesAsItWasAndPrintsOneLine)
{
    ASSERT_EQ(line("new kx.oriel gldepth @irtype char"), Outcome::next) << err.str();
    const std::string gets = "get name\nget verbose\nget idsensor\nget irtype\nget depthmap\nget anim\nget hardware\n";
    const std::string before = printed(gets);
    const auto file = folder / "REFERENCE.md";

    const std::string said = printed("reference " + file.string() + " @depthmap 1");
    EXPECT_EQ(printed(gets), before);

    std::ifstream written(file);
    const std::string text{std::istreambuf_iterator<char>(written), {}};
    // The one line counts what the file holds: the rows of the shown attributes, of the
    // hidden ones and of the messages, each section's rows starting with a name in backticks.
    const auto rowsBetween = [&text](const std::string& from, const std::string& to) {
        const std::size_t begin = text.find(from);
        const std::size_t end = to.empty() ? text.size() : text.find(to);
        std::size_t rows = 0;
        for (std::size_t at = text.find("\n| `", begin); at < end; at = text.find("\n| `", at + 1))
            ++rows;
        return begin < end && end != std::string::npos ? rows : std::size_t{0};
    };
    const std::size_t shown = rowsBetween("\n## ", "\n## Hidden attributes\n");
    const std::size_t hidden = rowsBetween("\n## Hidden attributes\n", "\n## Messages\n");
    const std::size_t messages = rowsBetween("\n## Messages\n", "");
    EXPECT_GT(shown, 0U);
    EXPECT_GT(hidden, 0U);
    EXPECT_GT(messages, 0U);
    EXPECT_EQ(said, "reference " + file.string() + ": " + std::to_string(shown + hidden) + " attributes (" +
                        std::to_string(shown) + " shown), " + std::to_string(messages) + " messages\n")
        << text;
    for (const char* row : {"| `irtype` | symbol | `char` | `char`, `long`, `float32`, `float64` | taken |",
                            "| `depthfps` | int32 | `30` |", "| `hardware` | symbol | `auto` |"})
        EXPECT_NE(text.find(row), std::string::npos) << row << "\n" << text;
}

// Without an output on, the boxes it tries the attributes on do not open: nothing is written.
TEST_F(ReferenceScript, SaysWhyWhenTheBoxesItOpensDoNot)
{
    ASSERT_EQ(line("new kx.oriel"), Outcome::next) << err.str();
    const auto file = folder / "REFERENCE.md";
    EXPECT_EQ(line("reference " + file.string()), Outcome::fail);
    EXPECT_NE(err.str().find("does not open:\nerror[kx.oriel] No data streams chosen for output"), std::string::npos)
        << err.str();
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
