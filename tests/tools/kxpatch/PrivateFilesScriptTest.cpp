// What a box with a model of the patch's own leaves on the machine: nothing in the shared
// temporary folder, and no usage telemetry of the inference runtime anywhere in the user's
// home. The runtime reads its environment once, when the external starts it, so this
// program holds this one test and drives the runner in its own process, with a temporary
// folder and a home of its own set before the external is loaded.
#include "support/TempFolder.h"
#include "tools/kxpatch/Runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Outcome = kxpatch::Runner::Outcome;

std::vector<std::string> entriesOf(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(entry.path(), folder).string());
    return names;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names)
        text += name + "\n";
    return text;
}

class PrivateFiles : public ::testing::Test {
protected:
    PrivateFiles()
    {
        std::filesystem::create_directories(temporary);
        std::filesystem::create_directories(home);
        std::ofstream(folder / "sim.json")
            << R"({"devices": [{"mxid": "184430101C2D3E4F00", "preset": "oakdpro", "mode": "realtime"}]})";
    }

    Outcome line(const std::string& text) { return runner.runLine(text); }

    // Bangs until a bang sends the model's outputs as a dictionary.
    bool bangUntilDictionary()
    {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < until) {
            const std::size_t from = out.str().size();
            if (line("bang") != Outcome::next)
                return false;
            if (out.str().find(" dictionary ", from) != std::string::npos)
                return true;
            std::this_thread::yield();
        }
        return false;
    }

    kx::test::TempFolder folder;
    const std::filesystem::path temporary = folder / "tmp";
    const std::filesystem::path home = folder / "home";
    // Every per-user folder in the home, as on a machine without XDG settings, and the
    // runtime left to its own defaults.
    kx::test::ScopedEnv tmpdir{"TMPDIR", temporary.string()};
    kx::test::ScopedEnv homeVariable{"HOME", home.string()};
    kx::test::ScopedEnv cacheHome{"XDG_CACHE_HOME", std::nullopt};
    kx::test::ScopedEnv dataHome{"XDG_DATA_HOME", std::nullopt};
    kx::test::ScopedEnv configHome{"XDG_CONFIG_HOME", std::nullopt};
    kx::test::ScopedEnv telemetry{"ORT_DISABLE_TELEMETRY", std::nullopt};
    std::ostringstream out;
    std::ostringstream err;
    kxpatch::Runner runner{out, err};
};

TEST_F(PrivateFiles, ABoxRunningAModelWritesNothingIntoTheTemporaryFolderAndKeepsNoTelemetry)
{
    ASSERT_TRUE(runner.load(KX_ORIEL_EXTERNAL)) << err.str();
    ASSERT_EQ(line("sim config " + (folder / "sim.json").string()), Outcome::next) << err.str();
    ASSERT_EQ(line(std::string("new kx.oriel @colormap rgb @mlmodel ") + KX_TEST_MODELS +
                   "/colour_patch.onnx @mlinput color rgb crop xywh 860 700 4 3 float32 nchw"),
              Outcome::next)
        << err.str();
    ASSERT_EQ(line("send open"), Outcome::next);
    ASSERT_EQ(line("expect out open 1"), Outcome::next) << out.str() << err.str();
    ASSERT_TRUE(bangUntilDictionary()) << out.str() << err.str();
    EXPECT_EQ(line("send close"), Outcome::next);
    runner.finish();

    EXPECT_EQ(joined(entriesOf(temporary)), "");
    std::vector<std::string> telemetry;
    for (const auto& name : entriesOf(home))
        if (name.find("Microsoft") != std::string::npos || name.find("onnxruntime") != std::string::npos)
            telemetry.push_back(name);
    EXPECT_EQ(joined(telemetry), "");
}

} // namespace
