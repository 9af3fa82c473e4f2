// kx.oriel with a model of the patch's own, driven by the runner's script lines on a
// simulated camera streaming in real time (open probes it as it would a new camera). The
// runner runs in-process so that the script can bang until the model's first outputs come,
// without guessing how long that takes; `save` then writes the dictionary the bang sent as
// JSON, one tensor document per output.
#include "support/TempFolder.h"
#include "tools/kxpatch/Runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Outcome = kxpatch::Runner::Outcome;

constexpr const char* mxid = "184430101C2D3E4F00";
// The message outlet of a box whose matrix outputs are depth and colour only.
constexpr int messageOut = 4;

class ModelOutputsScript : public ::testing::Test {
protected:
    ModelOutputsScript()
    {
        std::ofstream(folder / "sim.json") << R"({"devices": [{"mxid": ")" << mxid
                                           << R"(", "preset": "oakdpro", "mode": "realtime"}]})";
    }

    // One script line; what it printed is in `out` and `err`.
    Outcome line(const std::string& text) { return runner.runLine(text); }

    // Bangs until a bang sends a dictionary: the outlet it left by.
    std::optional<int> bangUntilDictionary()
    {
        static const std::regex sent(R"(out\[(\d+)\] dictionary \S+)");
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            const std::size_t from = out.str().size();
            if (line("bang") != Outcome::next)
                return std::nullopt;
            std::istringstream printed(out.str().substr(from));
            for (std::string text; std::getline(printed, text);)
                if (std::smatch found; std::regex_match(text, found, sent))
                    return std::stoi(found[1]);
            std::this_thread::yield();
        }
        return std::nullopt;
    }

    kx::test::TempFolder folder;
    // The camera's profile and the compiled-model cache go to per-user folders of the test's own.
    kx::test::ScopedEnv dataHome{"XDG_DATA_HOME", (folder / "home").string()};
    kx::test::ScopedEnv cacheHome{"XDG_CACHE_HOME", (folder / "cache").string()};
    std::ostringstream out;
    std::ostringstream err;
    kxpatch::Runner runner{out, err};
};

// The model cuts a 4x3 patch of the colour image, planar floats: "shifted" is each value
// doubled plus one, "channel_sum" the sum of the three channels at each cell.
TEST_F(ModelOutputsScript, SavesTheModelsOutputsAsTensorDocuments)
{
    ASSERT_TRUE(runner.load(KX_ORIEL_EXTERNAL)) << err.str();
    ASSERT_EQ(line("sim config " + (folder / "sim.json").string()), Outcome::next) << err.str();
    ASSERT_EQ(line(std::string("new kx.oriel @colormap rgb @mlmodel ") + KX_TEST_MODELS +
                   "/colour_patch.onnx @mlinput color rgb crop xywh 860 700 4 3 float32 nchw"),
              Outcome::next)
        << err.str();
    ASSERT_EQ(line("send open"), Outcome::next);
    ASSERT_EQ(line("expect out open 1"), Outcome::next) << out.str() << err.str();

    // Open, but nothing inferred yet.
    const std::string early = (folder / "early.json").string();
    EXPECT_EQ(line("save " + std::to_string(messageOut) + " " + early), Outcome::fail);
    EXPECT_NE(err.str().find("no dictionary was sent on outlet " + std::to_string(messageOut)), std::string::npos)
        << err.str();

    ASSERT_EQ(bangUntilDictionary(), messageOut) << out.str() << err.str();
    const auto file = folder / "outputs.json";
    ASSERT_EQ(line("save " + std::to_string(messageOut) + " " + file.string()), Outcome::next) << err.str();
    EXPECT_EQ(line("send close"), Outcome::next);
    EXPECT_EQ(line("expect out close 1"), Outcome::next) << out.str();
    EXPECT_EQ(out.str().find("error["), std::string::npos) << out.str();

    const auto tensors = nlohmann::json::parse(std::ifstream(file));
    ASSERT_TRUE(tensors.is_object());
    ASSERT_EQ(tensors.size(), 2u) << tensors;
    const struct {
        const char* name;
        nlohmann::json shape;
    } outputs[] = {{"shifted", {1, 3, 3, 4}}, {"channel_sum", {1, 3, 4}}};
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.name);
        ASSERT_TRUE(tensors.contains(output.name));
        const auto& tensor = tensors.at(output.name);
        ASSERT_EQ(tensor.size(), 4u) << tensor;
        EXPECT_EQ(tensor.at("$schema"), "kx-nd-tensor");
        EXPECT_EQ(tensor.at("type"), "float32");
        EXPECT_EQ(tensor.at("shape"), output.shape);
        std::size_t cells = 1;
        for (const auto& size : output.shape)
            cells *= size.get<std::size_t>();
        ASSERT_EQ(tensor.at("data").size(), cells);
        for (const auto& value : tensor.at("data"))
            EXPECT_TRUE(value.is_number()) << value;
    }

    // Both outputs of one run: each sum is that of the cell's three colour values.
    const auto& shifted = tensors.at("shifted").at("data");
    const auto& sums = tensors.at("channel_sum").at("data");
    for (std::size_t cell = 0; cell < 12; ++cell) {
        double sum = 0;
        for (std::size_t channel = 0; channel < 3; ++channel)
            sum += (shifted[channel * 12 + cell].get<double>() - 1) / 2;
        EXPECT_EQ(sums[cell].get<double>(), sum) << "cell " << cell;
    }
}

} // namespace
