// A model file, or a file it keeps its weights in, cut short between the check of its size and
// the read of its bytes, as a copy over the model or an exporter writing it again does while a
// box opens it: a load error that names the file, never a signal that takes the host down
// with the patch; and a session from the compiled-model cache, which reads no byte of the
// model, made while the model is cut.
// This program's own fstat cuts the armed file in half as soon as the check has seen its
// size, so the cut comes at the same point on every run.
#include "ml/InferenceRuntime.h"
#include "ml/ModelFile.h"
#include "ml/OrtInferenceRunner.h"
#include "tests/ml/ModelFixture.h"
#include "tests/ml/TensorFrames.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The file whose next check cuts it short: its inode, and its path to cut it by.
std::atomic<ino_t> armedInode{0};
std::string armedPath;

void cutShortWhenChecked(const fs::path& file)
{
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    armedPath = file.string();
    armedInode.store(status.st_ino);
}

} // namespace

extern "C" int fstat(int descriptor, struct stat* status) noexcept
{
    using Fstat = int (*)(int, struct stat*);
    static const auto next = reinterpret_cast<Fstat>(dlsym(RTLD_NEXT, "fstat"));
    const int result = next(descriptor, status);
    ino_t armed = armedInode.load();
    if (result == 0 && armed != 0 && status->st_ino == armed && armedInode.compare_exchange_strong(armed, 0))
        static_cast<void>(::truncate(armedPath.c_str(), status->st_size / 2));
    return result;
}

namespace {

using kx::test::testModel;

// A copy of a test model of the test's own, which may be cut.
fs::path copyOf(const fs::path& model, const fs::path& folder)
{
    fs::create_directories(folder);
    const fs::path copy = folder / model.filename();
    fs::copy_file(model, copy);
    return copy;
}

class ModelFileCutShort : public kx::test::ModelFixture {};

TEST_F(ModelFileCutShort, IsRefusedNamingTheFile)
{
    const fs::path model = copyOf(testModel("add_and_double"), temp().path());
    const auto size = fs::file_size(model);
    cutShortWhenChecked(model);
    try {
        const kx::ModelFile file(model);
        // A mapping of the file would raise a bus error here, past its new end.
        const auto bytes = file.bytes();
        const auto sum = std::accumulate(bytes.begin(), bytes.end(), 0u,
                                         [](unsigned total, std::byte b) { return total + std::to_integer<unsigned>(b); });
        ADD_FAILURE() << "read " << bytes.size() << " bytes, summing " << sum;
    } catch (const Ort::Exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Load model from " + model.string() + " failed: the file was cut short while it was read (" +
                      std::to_string(size / 2) + " of " + std::to_string(size) +
                      " bytes); open again once it is written whole");
    }
    EXPECT_EQ(fs::file_size(model), size / 2);
}

TEST_F(ModelFileCutShort, IsALoadErrorOfTheSession)
{
    const fs::path model = copyOf(testModel("add_and_double"), temp().path());
    cutShortWhenChecked(model);
    try {
        kx::OrtInferenceRunner runner(model, "cpu", "");
        ADD_FAILURE() << "a session of half a model";
    } catch (const Ort::Exception& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Load model from " + model.string() +
                                                      " failed: the file was cut short while it was read ("))
            << e.what();
    }
}

// The weights a model keeps beside it, 1, 2, 3 and 4, cut while they are read.
TEST_F(ModelFileCutShort, WeightsBesideTheModelAreRefusedNamingTheirFile)
{
    const fs::path model = copyOf(testModel("weights_beside"), temp().path());
    const fs::path weights = temp() / "weights.bin";
    const float values[]{1.0f, 2.0f, 3.0f, 4.0f};
    std::ofstream(weights, std::ios::binary).write(reinterpret_cast<const char*>(values), sizeof(values));
    cutShortWhenChecked(weights);
    try {
        kx::OrtInferenceRunner runner(model, "cpu", "");
        const cv::UMatmeta frame = kx::test::countingFrame({1, 1, 2, 2}, CV_32F);
        ADD_FAILURE() << "a session of half its weights: "
                      << testing::PrintToString(kx::test::floatsOf(runner.run(std::span(&frame, 1))[0]));
    } catch (const Ort::Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Load model from " + model.string() + " failed: the external data file " +
                                             weights.string() + " was cut short while it was read (8 of 16 bytes); "
                                                                "open again once it is written whole");
    }
}

// The data file of a cache entry cut while it is read: the entry is made again from the
// model, and the log says so.
TEST_F(ModelFileCutShort, ACacheEntrysDataIsMadeAgainFromTheModel)
{
    const fs::path model = copyOf(testModel("external_data"), temp() / "model");
    fs::copy_file(fs::path(KX_TEST_MODELS) / "external_data.onnx.data",
                  model.parent_path() / "external_data.onnx.data");
    kx::OrtInferenceRunner(model, "cpu", ""); // makes the entry
    std::vector<fs::path> data;
    for (const fs::path& folder : fs::directory_iterator(cacheFolder()))
        for (const fs::path& file : fs::directory_iterator(folder))
            if (file.filename().string().starts_with("external_data.onnx.data-"))
                data.push_back(file);
    ASSERT_EQ(data.size(), 1u);
    cutShortWhenChecked(data[0]);

    kx::test::LogLines log;
    kx::OrtInferenceRunner runner(model, "cpu", "");
    const cv::UMatmeta frame = kx::test::countingFrame({1, 3, 16, 16}, CV_32F, 10.0f);
    EXPECT_EQ(kx::test::floatsOf(runner.run(std::span(&frame, 1))[1]), kx::test::counting(768, 30.0f, 3.0f));
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("could not be loaded and is made again: Load model from " +
                            (data[0].parent_path() / "external_data.onnx").string() +
                            " failed: the external data file " + data[0].string() + " was cut short while it was read"),
              std::string::npos)
        << lines[0];
}

// A session from the cache needs the model file's status, not its bytes: one made while the
// model is being written again runs as the model was when it was checked.
TEST_F(ModelFileCutShort, ACacheEntryServesWithoutReadingTheModel)
{
    const fs::path model = copyOf(testModel("add_and_double"), temp().path());
    kx::OrtInferenceRunner(model, "cpu", ""); // makes the entry
    const auto size = fs::file_size(model);
    cutShortWhenChecked(model);
    try {
        kx::OrtInferenceRunner runner(model, "cpu", "");
        const cv::UMatmeta frame = kx::test::countingFrame({1, 3, 4, 5}, CV_32F);
        EXPECT_EQ(kx::test::floatsOf(runner.run(std::span(&frame, 1))[1]), kx::test::counting(60, 0.0f, 2.0f));
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    EXPECT_EQ(fs::file_size(model), size / 2) << "the model was not checked";
}

} // namespace
