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
