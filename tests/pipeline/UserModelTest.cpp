// The user's model as the pipeline sets it up, over the real inference layer: the file
// the session is made of is the one that was checked.
#include "ml/OrtInferenceEngine.h"
#include "pipeline/UserModel.h"
#include "support/ErrorText.h"
#include "support/PipeWatchdog.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The inference layer the object hands down, with a hook that runs just before each
// session is made: after all that looks at the model's path before the session does.
class HookedEngine final : public kx::InferenceEngine {
public:
    explicit HookedEngine(std::function<void(const fs::path&)> hook) : hook_(std::move(hook)) {}

    kx::ActionList parseActions(std::span<const kx::ActionToken> program) const override
    {
        return engine_->parseActions(program);
    }
    std::unique_ptr<kx::InferenceRunner> makeRunner(const fs::path& model, std::string_view provider,
                                                    std::string_view device) const override
    {
        hook_(model);
        return engine_->makeRunner(model, provider, device);
    }

private:
    std::shared_ptr<const kx::InferenceEngine> engine_ = kx::inferenceEngine();
    std::function<void(const fs::path&)> hook_;
};

// A model swapped for something else once its path has passed every look: a named pipe
// would block the session's read, and the box with it, for good.
TEST(UserModel, AModelSwappedForWhatIsNoRegularFileIsRefusedWithoutBeingRead)
{
    struct Row {
        const char* what;
        std::function<void(const fs::path&)> swap;
    };
    const Row rows[]{
        {"a named pipe", [](const fs::path& model) { ASSERT_EQ(::mkfifo(model.c_str(), 0600), 0); }},
        {"a folder", [](const fs::path& model) { fs::create_directory(model); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        kx::test::TempFolder folder;
        const fs::path model = folder / "model.onnx";
        fs::copy_file(fs::path(KX_TEST_MODELS) / "colour_patch.onnx", model);
        kx::Sensor::DriverSettings driver;
        driver.colormap = 1;
        kx::InferenceSettings settings;
        settings.model = model;
        settings.compute = "cpu";
        settings.input = {std::string("color"), std::string("nchw")};
        settings.engine = std::make_shared<HookedEngine>([&](const fs::path& path) {
            fs::remove(path);
            row.swap(path);
        });

        // A refusal takes well under a second; the deadline only has to end a hang.
        kx::test::PipeWatchdog watchdog(model, 10s);
        kx::test::expectError<std::runtime_error>([&] { kx::Sensor::UserModel(driver, settings); },
                                                  "@mlmodel names no regular file: " + model.string());
        EXPECT_TRUE(watchdog.finish()) << "the session read the pipe";
    }
}

} // namespace

namespace {

// The set-up of a model of the inference tests on a colour camera of 64x48.
kx::InferenceSettings settingsFor(const char* model, std::vector<kx::ActionToken> input)
{
    kx::InferenceSettings settings;
    settings.model = fs::path(KX_TEST_MODELS) / (std::string(model) + ".onnx");
    settings.compute = "cpu";
    settings.input = std::move(input);
    settings.engine = kx::inferenceEngine();
    return settings;
}

const std::string form = "@mlinput takes the input's name, then the steps that make it from the colour picture, e.g. "
                         "color rgb resize 256 160 float32 nchw";

// Open tries the program on blank pictures as a colour camera sends them, NV12 and JPEG, and
// checks what it makes against the input the model declares (its element type, its
// dimensions, each fixed one), saying both; the model is never run.
TEST(UserModel, TheProgramIsCheckedAgainstTheModelsDeclaredInput)
{
    using Input = std::vector<kx::ActionToken>;
    struct Row {
        const char* name;
        const char* model;
        Input input;
        std::string error; // empty: taken
    };
    const Row rows[]{
        {"what the model takes", "colour_patch", Input{"color", "rgb", "resize", std::int64_t{4}, std::int64_t{3},
                                                       "float32", "nchw"},
         ""},
        // The blank picture's brightest value, 128, asks the Gather for an entry its table
        // does not have: the model fails on it, but that is the model's, per picture.
        {"a model that fails on the picture", "gather_by_brightness",
         Input{"color", "rgb", "resize", std::int64_t{4}, std::int64_t{3}, "float32", "nchw"}, ""},
        {"symbolic dimensions take any size", "any_size",
         Input{"color", "rgb", "resize", std::int64_t{8}, std::int64_t{6}, "float32", "nchw"}, ""},
        {"another size", "colour_patch",
         Input{"color", "rgb", "resize", std::int64_t{8}, std::int64_t{6}, "float32", "nchw"},
         "Invalid @mlinput: its steps make a float32 tensor of 1x3x6x8, and the model takes a float32 tensor of "
         "1x3x3x4; " + form},
        {"another element type", "half",
         Input{"color", "grey", "resize", std::int64_t{2}, std::int64_t{2}, "float32", "nchw"},
         "Invalid @mlinput: its steps make a float32 tensor of 1x1x2x2, and the model takes a float16 tensor of "
         "1x1x2x2; " + form},
        {"another channel count", "any_size",
         Input{"color", "grey", "resize", std::int64_t{8}, std::int64_t{6}, "float32", "nchw"},
         "Invalid @mlinput: its steps make a float32 tensor of 1x1x6x8, and the model takes a float32 tensor of "
         "1x3x?x?; " + form},
        {"no layout", "colour_patch", Input{"color", "rgb", "resize", std::int64_t{4}, std::int64_t{3}, "float32"},
         "Invalid @mlinput: its steps make a 4x3 rgb picture of float32, and the model takes a float32 tensor of "
         "1x3x3x4: end them with nchw; " + form},
        {"a model without an input the box feeds", "flat_input",
         Input{"color", "grey", "resize", std::int64_t{3}, std::int64_t{2}, "float32", "nchw"},
         "Invalid @mlinput: its steps make a float32 tensor of 1x1x2x3, and the model has no input of 4 dimensions, "
         "which the box feeds; " + form},
        // Whatever the program, a run would leave the model's other input without a value.
        {"a model that requires another input", "image_and_bias",
         Input{"color", "grey", "resize", std::int64_t{2}, std::int64_t{2}, "float32", "nchw"},
         "Invalid @mlmodel: model image_and_bias.onnx requires input bias (a float32 tensor of 1x2x2), which the box "
         "does not feed: it feeds a model one input, the tensor of 4 dimensions that @mlinput makes from the colour "
         "picture"},
        {"a model that requires a second input of 4 dimensions", "two_images",
         Input{"color", "grey", "resize", std::int64_t{2}, std::int64_t{2}, "float32", "nchw"},
         "Invalid @mlmodel: model two_images.onnx requires input second (a float32 tensor of 1x1x2x2), which the box "
         "does not feed: it feeds a model one input, the tensor of 4 dimensions that @mlinput makes from the colour "
         "picture"},
        {"another input the model gives a value of its own", "image_and_default_bias",
         Input{"color", "grey", "resize", std::int64_t{2}, std::int64_t{2}, "float32", "nchw"}, ""},
        {"another input of optional type", "image_and_optional",
         Input{"color", "grey", "resize", std::int64_t{2}, std::int64_t{2}, "float32", "nchw"}, ""},
        {"steps that fail alike in both encodings", "colour_patch",
         Input{"color", "flipx", "rgb", "resize", std::int64_t{4}, std::int64_t{3}, "float32", "nchw"},
         "Invalid @mlinput: its steps fail on the colour camera's nv12 and jpeg pictures: flip of unpacked fourcc "
         "not supported; " + form},
    };
    kx::Sensor::DriverSettings driver;
    driver.colormap = 4;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const kx::InferenceSettings settings = settingsFor(row.model, row.input);
        if (row.error.empty())
            EXPECT_TRUE(kx::Sensor::UserModel(driver, settings, {64, 48}));
        else
            kx::test::expectError<std::runtime_error>(
                [&] { kx::Sensor::UserModel(driver, settings, {64, 48}); }, row.error);
    }
}

// Steps that fail differently on the two pictures are said for each.
TEST(UserModel, StepsThatFailOnEveryPictureAreSaidForEach)
{
    kx::Sensor::DriverSettings driver;
    driver.colormap = 4;
    const auto settings = settingsFor("colour_patch", {"color", "nhwc"});
    std::string error;
    try {
        kx::Sensor::UserModel(driver, settings, {64, 48});
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    EXPECT_TRUE(error.starts_with("Invalid @mlinput: its steps fail on the colour camera's nv12 picture: invalid "
                                  "transcode nv12 -> nhwc"))
        << error;
    EXPECT_NE(error.find(", and on its jpeg picture: invalid transcode jpeg -> nhwc"), std::string::npos) << error;
    EXPECT_TRUE(error.ends_with("; " + form)) << error;
}

// OpenCV's words close with a line end of their own: they join the refusal on its one line,
// neither breaking it nor leaving an escaped line end in it.
TEST(UserModel, ALibrarysWordsJoinTheRefusalOnItsLine)
{
    kx::Sensor::DriverSettings driver;
    driver.colormap = 4;
    // OpenCV has no arithmetic on half-precision pictures.
    const auto settings = settingsFor("colour_patch", {"color", "rgb", "float16", "mul", std::int64_t{2}});
    std::string error;
    try {
        kx::Sensor::UserModel(driver, settings, {64, 48});
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    EXPECT_TRUE(error.starts_with("Invalid @mlinput: its steps fail on the colour camera's nv12 and jpeg pictures: "
                                  "OpenCV("))
        << error;
    EXPECT_TRUE(error.ends_with("'; " + form)) << error;
    EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << error;
    EXPECT_EQ(error.find("\\n"), std::string::npos) << error;
}

} // namespace
