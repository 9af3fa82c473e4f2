// Models that keep their weights in files beside them: the files are read as the model is and
// handed to the runtime, which maps none of them, so a session runs on after they are cut;
// a location that leaves the model's folder is refused as the runtime refuses it.
#include "ml/InferenceRuntime.h"
#include "ml/ModelFile.h"
#include "ml/ModelWeights.h"
#include "ml/OrtInferenceRunner.h"
#include "tests/ml/ModelFixture.h"
#include "tests/ml/TensorFrames.h"
#include "tests/support/ErrorText.h"
#include "tests/support/LogLines.h"
#include "tests/support/PipeWatchdog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kx::test;
using namespace std::chrono_literals;

const kx::InferenceProvider& cpuProvider()
{
    return kx::inferenceProviders(true).at("cpu", "");
}

// The test model `name` and the files it keeps its weights in, copied into `folder`: a
// model of the test's own, whose files may be cut.
fs::path copyModel(const std::string& name, const fs::path& folder, const std::vector<std::string>& data)
{
    fs::create_directories(folder);
    for (const std::string& file : data)
        fs::copy_file(fs::path(KX_TEST_MODELS) / file, folder / file);
    fs::copy_file(testModel(name), folder / (name + ".onnx"));
    return folder / (name + ".onnx");
}

std::vector<float> firstOutput(kx::OrtInferenceRunner& runner, const cv::UMatmeta& frame)
{
    return floatsOf(runner.run(std::span(&frame, 1))[0]);
}

// The entry in the cache's one folder for `model`, once a session has asked for it.
fs::path onlyEntry(const fs::path& cache, const fs::path& model)
{
    const std::vector<fs::path> folders{fs::directory_iterator(cache), fs::directory_iterator()};
    EXPECT_EQ(folders.size(), 1u);
    return folders.empty() ? fs::path() : folders.front() / model.filename();
}

class ModelWeights : public ModelFixture {};

// An exporter writing a model again, or a copy over it, first cuts its files: the sessions
// made from the model and from its cache entry keep running as they were, with no bus error.
TEST_F(ModelWeights, SessionsRunOnAfterTheModelsWeightsAndTheCacheEntrysAreCut)
{
    struct Row {
        const char* model;
        std::vector<std::string> data;
        std::vector<int> shape;
        std::vector<float> expected; // the first output, of the frame counting up from 10
        bool cached;                 // whether the model gets a cache entry
    };
    const Row rows[]{
        {"external_data", {"external_data.onnx.data"}, {1, 3, 16, 16}, counting(768, 10.0f, 2.0f), true},
        // 10 + i plus the branch's 10, 20, 30, 40, plus 100 at the last, times 2. The runtime
        // would write an entry that names the weights of its subgraphs where the model does,
        // which the cache's folder does not hold: none is written.
        {"nested_weights", {"nested_weights.onnx.data"}, {1, 1, 2, 2}, {40.0f, 62.0f, 84.0f, 306.0f}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.model);
        fs::remove_all(cacheFolder());
        const fs::path model = copyModel(row.model, temp() / row.model, row.data);
        const cv::UMatmeta frame = countingFrame(row.shape, CV_32F, 10.0f);
        LogLines log; // which would say that the entry could not be loaded
        kx::OrtInferenceRunner fromModel(model, cpuProvider(), 0); // and writes the cache entry
        kx::OrtInferenceRunner fromEntry(model, cpuProvider(), 0);
        EXPECT_EQ(log.lines(), std::vector<std::string>{});
        // The copies the runtime read subgraphs' weights from are gone with their folder.
        for (const fs::path& file : fs::directory_iterator(temp().path()))
            EXPECT_FALSE(file.filename().string().starts_with("kx.oriel-weights-")) << file;
        EXPECT_EQ(firstOutput(fromModel, frame), row.expected);
        EXPECT_EQ(firstOutput(fromEntry, frame), row.expected);

        std::vector<fs::path> cut;
        for (const std::string& file : row.data)
            cut.push_back(model.parent_path() / file);
        for (const fs::path& folder : fs::directory_iterator(cacheFolder()))
            for (const fs::path& file : fs::directory_iterator(folder))
                cut.push_back(file);
        EXPECT_EQ(fs::exists(onlyEntry(cacheFolder(), model)), row.cached);
        for (const fs::path& file : cut)
            fs::resize_file(file, 0);

        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(firstOutput(fromModel, frame), row.expected);
            EXPECT_EQ(firstOutput(fromEntry, frame), row.expected);
        }
    }
}

// The cache entry is keyed by the model file: weights written again beside it (new values,
// the model file untouched) are loaded afresh, never from the entry of the old ones.
TEST_F(ModelWeights, WeightsWrittenAgainBesideAnUnchangedModelAreLoadedAfresh)
{
    const fs::path model = copyModel("external_data", temp() / "model", {"external_data.onnx.data"});
    const fs::path data = model.parent_path() / "external_data.onnx.data";
    const cv::UMatmeta frame = countingFrame({1, 3, 16, 16}, CV_32F, 10.0f);
    for (int open = 0; open < 2; ++open) { // made, then loaded from the cache
        kx::OrtInferenceRunner runner(model, cpuProvider(), 0);
        EXPECT_EQ(firstOutput(runner, frame), counting(768, 10.0f, 2.0f));
    }
    ASSERT_TRUE(fs::exists(onlyEntry(cacheFolder(), model)));

    // The pattern, the first 768 floats, becomes 1000 everywhere.
    std::ifstream in(data, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    in.close();
    ASSERT_GE(bytes.size(), 768 * sizeof(float));
    const std::vector<float> thousands(768, 1000.0f);
    bytes.replace(0, 768 * sizeof(float), reinterpret_cast<const char*>(thousands.data()), 768 * sizeof(float));
    std::ofstream(data, std::ios::binary | std::ios::trunc) << bytes;

    for (int open = 0; open < 2; ++open) { // made again, then loaded from the new entry
        SCOPED_TRACE(open);
        kx::OrtInferenceRunner runner(model, cpuProvider(), 0);
        EXPECT_EQ(firstOutput(runner, frame), counting(768, 1010.0f, 1.0f));
    }
    // The old entry's data went with it: only the new entry's is left.
    const fs::path entry = onlyEntry(cacheFolder(), model);
    std::vector<std::string> dataFiles;
    for (const fs::path& file : fs::directory_iterator(entry.parent_path()))
        if (file.filename().string().starts_with(entry.filename().string() + ".data-"))
            dataFiles.push_back(file.filename().string());
    EXPECT_EQ(dataFiles.size(), 1u) << testing::PrintToString(dataFiles);
}

// One file that a model names in several ways ("w.bin", "./w.bin", a second name of the same
// file) is read once, however large: the runtime is handed each name it asks for, all over
// the same bytes.
TEST_F(ModelWeights, OneFileNamedSeveralWaysIsReadOnce)
{
    const fs::path model = copyModel("weights_three_names", temp() / "model", {});
    const std::vector<float> four{1.0f, 2.0f, 3.0f, 4.0f};
    std::ofstream(model.parent_path() / "weights.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(four.data()), static_cast<std::streamsize>(four.size() * sizeof(float)));
    fs::create_hard_link(model.parent_path() / "weights.bin", model.parent_path() / "linked.bin");

    const kx::ModelFile file(model);
    const kx::ModelWeights weights(file);
    std::vector<std::string> locations;
    for (const kx::ModelWeights::File& read : weights.files()) {
        locations.push_back(read.location);
        EXPECT_EQ(read.bytes.get(), weights.files().front().bytes.get()) << read.location;
        EXPECT_EQ(read.size, four.size() * sizeof(float)) << read.location;
    }
    EXPECT_EQ(locations, (std::vector<std::string>{"weights.bin", "./weights.bin", "linked.bin"}));

    kx::OrtInferenceRunner runner(model, cpuProvider(), 0);
    EXPECT_EQ(firstOutput(runner, countingFrame({1, 1, 2, 2}, CV_32F, 10.0f)),
              (std::vector<float>{13.0f, 17.0f, 21.0f, 25.0f}));
}

// A model that keeps its weights beside it in its own folder, at weights.bin.
class WeightsBeside : public ModelWeights {
protected:
    fs::path folder() const { return temp() / "models"; }
    fs::path weights() const { return folder() / "weights.bin"; }
    fs::path model(const std::string& name) const { return copyModel(name, folder(), {}); }

    // The four weights the models add to the image: 1, 2, 3, 4.
    static void writeWeights(const fs::path& file)
    {
        fs::create_directories(file.parent_path());
        const float values[]{1.0f, 2.0f, 3.0f, 4.0f};
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(values), sizeof(values));
    }
};

TEST_F(WeightsBeside, AreReadWhereverTheyLieInTheModelsFolder)
{
    const cv::UMatmeta frame = countingFrame({1, 1, 2, 2}, CV_32F);
    struct Row {
        const char* what;
        const char* model;
        std::function<void()> arrange;
    };
    const Row rows[]{
        {"beside the model", "weights_beside", [&] { writeWeights(weights()); }},
        {"named with ./", "weights_dotted", [&] { writeWeights(weights()); }},
        {"through a link to a file in the folder", "weights_beside",
         [&] {
             writeWeights(folder() / "kept" / "real.bin");
             fs::create_symlink("kept/real.bin", weights());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(folder());
        fs::remove_all(cacheFolder());
        const fs::path path = model(row.model);
        row.arrange();
        try {
            kx::OrtInferenceRunner runner(path, cpuProvider(), 0);
            EXPECT_EQ(firstOutput(runner, frame), (std::vector<float>{1.0f, 3.0f, 5.0f, 7.0f}));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST_F(WeightsBeside, AreRefusedWhenTheyLeaveTheModelsFolderOrAreNoFileToRead)
{
    const fs::path above = temp() / "weights.bin";
    const fs::path outside = temp() / "outside" / "weights.bin";
    const std::string validation = "External data path validation failed for initializer: weights. Error: ";
    struct Row {
        const char* what;
        const char* model;
        std::function<void()> arrange;
        std::string refusal; // after "Load model from <model> failed: "
    };
    const Row rows[]{
        {"above the folder", "weights_above", [&] { writeWeights(above); },
         validation + "External data path escapes model directory. External data path: \"../weights.bin\" resolved "
                      "path: \"" + fs::canonical(temp().path()).string() + "/weights.bin\" allowed directory: \"" +
             folder().string() + "\""},
        {"at an absolute path", "weights_absolute", [] {},
         validation + "Absolute path not allowed for external data location"},
        {"through a link to outside the folder", "weights_beside",
         [&] {
             writeWeights(outside);
             fs::create_symlink(outside, weights());
         },
         validation + "External data path escapes model directory. External data path: \"weights.bin\" resolved "
                      "path: \"" + fs::canonical(temp().path()).string() +
             "/outside/weights.bin\" allowed directory: \"" + folder().string() + "\""},
        {"missing", "weights_beside", [] {},
         validation + "External data path does not exist: \"" + weights().string() + "\""},
        {"a named pipe", "weights_beside", [&] { ASSERT_EQ(::mkfifo(weights().c_str(), 0600), 0); },
         "the external data of tensor weights names no regular file: " + weights().string()},
        {"a folder", "weights_beside", [&] { fs::create_directory(weights()); },
         "the external data of tensor weights names no regular file: " + weights().string()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(folder());
        fs::remove_all(temp() / "outside");
        fs::remove(above);
        const fs::path path = model(row.model);
        row.arrange();
        // A refusal takes well under a second; the deadline only has to end a hang on the pipe.
        PipeWatchdog watchdog(weights(), 10s);
        expectError<Ort::Exception>([&] { kx::OrtInferenceRunner(path, cpuProvider(), 0); },
                                    "Load model from " + path.string() + " failed: " + row.refusal);
        EXPECT_TRUE(watchdog.finish()) << "the open read the pipe";
    }
}

} // namespace
