// Sessions of the test models on the CPU: what construction accepts and refuses, which
// inputs are fed, what a run returns and refuses, the compiled-model cache, and the
// outputs as frames for the capture pipeline.
#include "media/TensorDocument.h"
#include "ml/InferenceRuntime.h"
#include "ml/OrtFrameRunner.h"
#include "ml/OrtInferenceRunner.h"
#include "tests/ml/ModelFixture.h"
#include "tests/ml/ReplacedFile.h"
#include "tests/ml/TensorFrames.h"
#include "tests/support/ErrorText.h"
#include "tests/support/LogLines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kx::test;
using Names = std::vector<std::string>;

const kx::InferenceProvider& cpuProvider()
{
    return kx::inferenceProviders(true).at("cpu", "");
}

// What the cache answers for the model file at `model` on the CPU.
kx::ModelCacheFile cacheFileOf(const fs::path& model)
{
    return kx::modelCacheFile(kx::ModelFile(model), cpuProvider(), 0, "");
}

class OrtInferenceRunner : public ModelFixture {
protected:
    void SetUp() override { ASSERT_EQ(kx::inferenceProviders(true).size(), 1u) << "no CPU provider"; }
};

TEST_F(OrtInferenceRunner, RunsAModelOnTheCpu)
{
    kx::OrtInferenceRunner runner(testModel("add_and_double"), "cpu", "");
    EXPECT_EQ(runner.inputNames(), Names{"image"});
    EXPECT_EQ(runner.outputNames(), (Names{"plus_one", "doubled"}));
    EXPECT_EQ(runner.executionMode(), 1);

    const cv::UMatmeta frame = countingFrame({1, 3, 4, 5}, CV_32F);
    const std::vector<Ort::Value> outputs = runner.run(std::span(&frame, 1));
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].GetTensorTypeAndShapeInfo().GetShape(), (std::vector<std::int64_t>{1, 3, 4, 5}));
    EXPECT_EQ(floatsOf(outputs[0]), counting(60, 1.0f));
    EXPECT_EQ(floatsOf(outputs[1]), counting(60, 0.0f, 2.0f));
}

TEST_F(OrtInferenceRunner, FindsItsProviderAndDeviceByAnyPartOfTheirNames)
{
    const std::string brand = kx::inferenceProviders(true)[0].devices[0].name;
    struct Case {
        const char* provider;
        std::string device;
        const char* refusal; // null: accepted
    };
    const Case cases[]{
        {"", "", nullptr},
        {"CPU", "", nullptr},
        {"p", "", nullptr},
        {"cpu", brand.substr(0, brand.size() / 2), nullptr},
        {"gpu", "", "symbolic_vector::at(key) not found"},
        {"directml", "", "symbolic_vector::at(key) not found"},
        {"cpu", "no such device", "symbolic_vector::find_or(key) not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.provider) + " / " + c.device);
        if (c.refusal == nullptr)
            EXPECT_EQ(kx::OrtInferenceRunner(testModel("add_and_double"), c.provider, c.device).inputNames(),
                      Names{"image"});
        else
            expectError<std::out_of_range>(
                [&] { kx::OrtInferenceRunner(testModel("add_and_double"), c.provider, c.device); }, c.refusal);
    }
}

TEST_F(OrtInferenceRunner, RefusesWhatItCannotRun)
{
    const kx::InferenceProvider noDevices{"cpu", "CPU only", 0, true, {}};
    const kx::InferenceProvider directml{"directml", "default; Windows GPU", 0, true, {{"NVIDIA RTX", "31.0.15.3623", 0}}};
    const kx::InferenceProvider unknown{"vulkan", "a provider of no kind known", 0, true, {{"GPU", "1.0.0.0", 0}}};
    struct Case {
        const char* what;
        fs::path model;
        const kx::InferenceProvider* provider;
        int device;
        std::string refusal;
    };
    const Case cases[]{
        {"no model", "", &cpuProvider(), 0, "Invalid @mlmodel"},
        {"a negative device", testModel("add_and_double"), &cpuProvider(), -1,
         "Inference device not available; choose another device"},
        {"a device past the last", testModel("add_and_double"), &cpuProvider(), 1,
         "Inference device not available; choose another device"},
        {"a provider without devices", testModel("add_and_double"), &noDevices, 0,
         "Inference device not available; choose another device"},
        {"a provider of no known kind", testModel("add_and_double"), &unknown, 0,
         "Inference device not available; choose another device"},
        {"DirectML, which this runtime lacks", testModel("add_and_double"), &directml, 0,
         "Inference runtime failed to setup DirectML for machine learning"},
        {"an input of open batch", testModel("open_batch"), &cpuProvider(), 0,
         "Inference model input node 0 requires batch of -1; this is not supported"},
        {"a second input of batch 2", testModel("batch_of_two"), &cpuProvider(), 0,
         "Inference model input node 1 requires batch of 2; this is not supported"},
        {"no input", testModel("no_input"), &cpuProvider(), 0,
         "Inference model has unexpected 0 input(s) and 1 output(s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectError<std::runtime_error>([&] { kx::OrtInferenceRunner(c.model, *c.provider, c.device); }, c.refusal);
    }
}

TEST_F(OrtInferenceRunner, TheRuntimesOwnRefusalsArriveAsItsExceptions)
{
    const kx::InferenceDevice gpu{"NVIDIA RTX", "31.0.15.3623", 0};
    const kx::InferenceProvider cuda{"cuda", "NVIDIA GPU", 0, true, {gpu}};
    const kx::InferenceProvider tensor{"tensor", "NVIDIA GPU", 0, true, {gpu}};
    const kx::InferenceProvider tensorFp16{"tensor_fp16", "NVIDIA GPU + fp16", 0, true, {gpu}};
    const fs::path empty = temp() / "empty.onnx";
    std::ofstream(empty, std::ios::binary).flush();
    const struct {
        const char* what;
        fs::path model;
        const kx::InferenceProvider* provider;
    } cases[]{
        {"a missing model file", testModel("no_such_model"), &cpuProvider()},
        {"an empty file", empty, &cpuProvider()},
        {"a file that is no model", fs::path(KX_TEST_MODELS) / "../CTestTestfile.cmake", &cpuProvider()},
        {"a model without outputs", testModel("no_output"), &cpuProvider()},
        {"CUDA, which this runtime lacks", testModel("add_and_double"), &cuda},
        {"TensorRT, which this runtime lacks", testModel("add_and_double"), &tensor},
        {"TensorRT in half precision", testModel("add_and_double"), &tensorFp16},
    };
    for (const auto& c : cases)
        EXPECT_THROW(kx::OrtInferenceRunner(c.model, *c.provider, 0), Ort::Exception) << c.what;
}

TEST_F(OrtInferenceRunner, FeedsOnlyFourDimensionalInputsOfBatchOne)
{
    kx::OrtInferenceRunner flat(testModel("flat_input"), cpuProvider(), 0);
    EXPECT_TRUE(flat.inputNames().empty());
    const cv::UMatmeta frame = countingFrame({1, 1, 2, 2}, CV_32F);
    expectError<std::runtime_error>([&] { flat.run(std::span(&frame, 1)); },
                                    "Inference received wrong number of input tensors");

    // The 3-D input is never given a value, so the runtime refuses the run.
    kx::OrtInferenceRunner mixed(testModel("image_and_bias"), cpuProvider(), 0);
    EXPECT_EQ(mixed.inputNames(), Names{"image"});
    EXPECT_EQ(mixed.outputNames(), Names{"sum"});
    EXPECT_THROW(mixed.run(std::span(&frame, 1)), Ort::Exception);
}

TEST_F(OrtInferenceRunner, ARefusedRunLeavesTheRunnerUsable)
{
    kx::OrtInferenceRunner runner(testModel("add_and_double"), cpuProvider(), 0);
    const cv::UMatmeta good = countingFrame({1, 3, 4, 5}, CV_32F);
    const std::vector<cv::UMatmeta> two{good, good};
    const cv::UMatmeta flat = countingFrame({12, 5}, CV_32F);
    const cv::UMatmeta bytes = countingFrame({1, 3, 4, 5}, CV_8U);
    const cv::UMatmeta small = countingFrame({1, 3, 2, 5}, CV_32F);
    cv::UMatmeta colour;
    cv::Mat(4, 5, CV_32FC3, cv::Scalar(1, 2, 3)).copyTo(colour.image);

    expectError<std::runtime_error>([&] { runner.run(two); }, "Inference received wrong number of input tensors");
    expectError<std::runtime_error>([&] { runner.run(std::span(&flat, 1)); },
                                    "Can not convert underlying data to Ort::Value");
    expectError<std::runtime_error>([&] { runner.run(std::span(&colour, 1)); },
                                    "Can not convert underlying data to Ort::Value");
    EXPECT_THROW(runner.run(std::span(&bytes, 1)), Ort::Exception);  // the wrong element type
    EXPECT_THROW(runner.run(std::span(&small, 1)), Ort::Exception);  // the wrong shape
    EXPECT_THROW(runner.run(std::span<const cv::UMatmeta>()), Ort::Exception); // no input at all

    EXPECT_EQ(floatsOf(runner.run(std::span(&good, 1))[0]), counting(60, 1.0f));
}

TEST_F(OrtInferenceRunner, HalfPrecisionFramesBecomeHalfPrecisionTensors)
{
    kx::OrtInferenceRunner runner(testModel("half"), cpuProvider(), 0);
    const cv::UMatmeta frame = countingFrame({1, 1, 2, 2}, CV_16F, 1.5f);
    const std::vector<Ort::Value> outputs = runner.run(std::span(&frame, 1));
    EXPECT_EQ(outputs[0].GetTensorTypeAndShapeInfo().GetElementType(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16);
    EXPECT_EQ(floatsOf(outputs[1]), counting(4, 1.5f));
}

TEST_F(OrtInferenceRunner, AnOutputThatIsNoTensorIsRefused)
{
    kx::OrtInferenceRunner runner(testModel("sequence_output"), cpuProvider(), 0);
    const cv::UMatmeta frame = countingFrame({1, 1, 2, 2}, CV_32F);
    expectError<std::runtime_error>([&] { runner.run(std::span(&frame, 1)); }, "Inference has unexpected output");
}

TEST_F(OrtInferenceRunner, TheCpuSessionIsCachedOptimisedAndLoadedFromTheCacheNextTime)
{
    const fs::path model = testModel("add_and_double");
    const kx::ModelCacheFile first = cacheFileOf(model);
    ASSERT_FALSE(first.useAsModel);
    const fs::path entry = first.path / "add_and_double.onnx";
    const cv::UMatmeta frame = countingFrame({1, 3, 4, 5}, CV_32F, 10.0f);

    std::vector<float> expected;
    {
        kx::OrtInferenceRunner runner(model, cpuProvider(), 0);
        expected = floatsOf(runner.run(std::span(&frame, 1))[1]);
    }
    ASSERT_TRUE(fs::is_regular_file(entry));
    EXPECT_GT(fs::file_size(entry), 0u);
    // Only the finished file, and the record made with it, are left in the entry's folder.
    const std::vector<fs::path> left{fs::directory_iterator(first.path), fs::directory_iterator()};
    EXPECT_EQ(std::set<fs::path>(left.begin(), left.end()),
              (std::set<fs::path>{entry, first.path / "add_and_double.onnx.weights"}));

    const kx::ModelCacheFile second = cacheFileOf(model);
    EXPECT_TRUE(second.useAsModel);
    EXPECT_EQ(second.path, entry);
    kx::OrtInferenceRunner cached(model, cpuProvider(), 0);
    EXPECT_EQ(cached.outputNames(), (Names{"plus_one", "doubled"}));
    EXPECT_EQ(floatsOf(cached.run(std::span(&frame, 1))[1]), expected);
    EXPECT_EQ(expected, counting(60, 20.0f, 2.0f));
}

TEST_F(OrtInferenceRunner, OnlyASessionTheRuntimeMadeLeavesACacheEntry)
{
    const fs::path model = testModel("open_batch");
    EXPECT_THROW(kx::OrtInferenceRunner(model, cpuProvider(), 0), std::runtime_error);
    const kx::ModelCacheFile answer = cacheFileOf(model);
    // The session itself was made, and its optimised model kept; only the names were refused.
    EXPECT_TRUE(answer.useAsModel);

    // A model that is not there has no file to key an entry by: nothing is made for it.
    const fs::path missing = testModel("no_such_model");
    EXPECT_THROW(kx::OrtInferenceRunner(missing, cpuProvider(), 0), Ort::Exception);
    EXPECT_EQ(std::distance(fs::directory_iterator(cacheFolder()), fs::directory_iterator()), 1);
}

// Replacing a model keeps its path: the session must be of the new file, not of the
// optimised copy of the old one.
TEST_F(OrtInferenceRunner, AModelReplacedAtItsPathIsLoadedAfreshNotFromTheCache)
{
    const fs::path model = temp() / "model.onnx";
    fs::copy_file(testModel("add_and_double"), model);
    for (int open = 0; open < 2; ++open) { // made, then loaded from the cache
        kx::OrtInferenceRunner runner(model, cpuProvider(), 0);
        EXPECT_EQ(runner.outputNames(), (Names{"plus_one", "doubled"}));
    }
    ASSERT_TRUE(cacheFileOf(model).useAsModel);

    fs::copy_file(testModel("image_and_bias"), model, fs::copy_options::overwrite_existing);
    kx::OrtInferenceRunner replaced(model, cpuProvider(), 0);
    EXPECT_EQ(replaced.inputNames(), Names{"image"});
    EXPECT_EQ(replaced.outputNames(), Names{"sum"});
}

// A model replaced by another of the same size, its times given back as `touch -r` gives
// them, runs as the new model, never as the old one's optimised copy.
TEST_F(OrtInferenceRunner, AModelReplacedInPlaceWithItsTimesRestoredIsLoadedAfresh)
{
    const fs::path model = temp() / "model.onnx";
    fs::copy_file(testModel("times_two"), model);
    const cv::UMatmeta frame = countingFrame({1, 1, 2, 2}, CV_32F, 1.0f);
    for (int open = 0; open < 2; ++open) { // made, then loaded from the cache
        kx::OrtInferenceRunner runner(model, cpuProvider(), 0);
        EXPECT_EQ(floatsOf(runner.run(std::span(&frame, 1))[0]), counting(4, 2.0f, 2.0f));
    }

    std::ifstream six(testModel("times_six"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(six), {}};
    ASSERT_EQ(bytes.size(), fs::file_size(model)) << "the two models must be of one size";
    rewriteKeepingTimes(model, bytes);
    kx::OrtInferenceRunner replaced(model, cpuProvider(), 0);
    EXPECT_EQ(floatsOf(replaced.run(std::span(&frame, 1))[0]), counting(4, 6.0f, 6.0f));
}

// The folder of the cache's one key and the entry in it, once a session has made it.
fs::path onlyEntry(const fs::path& cache, const fs::path& model)
{
    const std::vector<fs::path> folders{fs::directory_iterator(cache), fs::directory_iterator()};
    EXPECT_EQ(folders.size(), 1u);
    return folders.empty() ? fs::path() : folders.front() / model.filename();
}

// A model saved with its initializers in a file beside it runs from its cache entry as it
// ran the first time: the entry does not look for them in the cache's folder.
TEST_F(OrtInferenceRunner, AModelWithExternalDataRunsFromItsCacheEntry)
{
    const fs::path model = testModel("external_data");
    const cv::UMatmeta frame = countingFrame({1, 3, 16, 16}, CV_32F, 10.0f);
    for (int open = 0; open < 3; ++open) { // made, then loaded from the cache twice
        SCOPED_TRACE(open);
        try {
            kx::OrtInferenceRunner runner(model, cpuProvider(), 0);
            const std::vector<Ort::Value> outputs = runner.run(std::span(&frame, 1));
            EXPECT_EQ(floatsOf(outputs[0]), counting(768, 10.0f, 2.0f));
            EXPECT_EQ(floatsOf(outputs[1]), counting(768, 30.0f, 3.0f));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the model did not run: " << e.what();
        }
        EXPECT_TRUE(fs::is_regular_file(onlyEntry(cacheFolder(), model)));
    }
}

// An entry the runtime cannot load (cut short, other bytes, its data gone) would block its
// model for good: it is removed, the model itself runs, the entry is made again, and the
// log says so once.
TEST_F(OrtInferenceRunner, ADamagedCacheEntryIsMadeAgainWithOneWarning)
{
    const auto cutShort = [](const fs::path& entry) { fs::resize_file(entry, fs::file_size(entry) / 2); };
    const auto otherBytes = [](const fs::path& entry) {
        std::ofstream(entry, std::ios::binary | std::ios::trunc) << std::string(fs::file_size(entry) + 7, 'x');
    };
    const auto dataGone = [](const fs::path& entry) {
        std::vector<fs::path> others;
        for (const fs::directory_entry& file : fs::directory_iterator(entry.parent_path()))
            if (file.path() != entry && file.path().extension() != ".weights")
                others.push_back(file.path());
        ASSERT_FALSE(others.empty()) << "the entry has no data of its own";
        for (const fs::path& file : others)
            fs::remove(file);
    };
    struct Row {
        const char* what;
        const char* model;
        std::function<void(const fs::path&)> damage;
        std::vector<int> shape;
        std::vector<float> second; // the second output, of the frame counting up from 10
    };
    const Row rows[]{
        {"cut short", "add_and_double", cutShort, {1, 3, 4, 5}, counting(60, 20.0f, 2.0f)},
        {"other bytes", "add_and_double", otherBytes, {1, 3, 4, 5}, counting(60, 20.0f, 2.0f)},
        {"with external data, cut short", "external_data", cutShort, {1, 3, 16, 16}, counting(768, 30.0f, 3.0f)},
        {"its external data gone", "external_data", dataGone, {1, 3, 16, 16}, counting(768, 30.0f, 3.0f)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(cacheFolder());
        const fs::path model = testModel(row.model);
        const cv::UMatmeta frame = countingFrame(row.shape, CV_32F, 10.0f);
        kx::OrtInferenceRunner(model, cpuProvider(), 0); // makes the entry
        const fs::path entry = onlyEntry(cacheFolder(), model);
        ASSERT_TRUE(fs::is_regular_file(entry));
        row.damage(entry);

        for (int open = 0; open < 2; ++open) { // healed, then loaded from the new entry
            SCOPED_TRACE(open);
            LogLines log;
            try {
                kx::OrtInferenceRunner runner(model, cpuProvider(), 0);
                EXPECT_EQ(floatsOf(runner.run(std::span(&frame, 1))[1]), row.second);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "the model did not run: " << e.what();
            }
            const std::vector<std::string> lines = log.lines();
            ASSERT_EQ(lines.size(), open == 0 ? 1u : 0u) << (lines.empty() ? "" : lines.front());
            if (open == 0) {
                EXPECT_NE(lines[0].find("The compiled-model cache entry " + entry.string() +
                                        " could not be loaded and is made again: "),
                          std::string::npos)
                    << lines[0];
            }
            EXPECT_TRUE(fs::is_regular_file(entry));
        }
    }
}

// A link in the cache, to another file of the user's, is neither loaded as the model nor
// written through, whatever name it has: the entry's, or any a temporary file could have.
TEST_F(OrtInferenceRunner, ALinkPlantedInTheCacheIsNeitherLoadedNorWrittenThrough)
{
    const fs::path model = testModel("add_and_double");
    const fs::path victim = temp() / "victim.txt";
    const std::string precious = "the user's own file";
    struct Row {
        const char* what;
        std::function<std::vector<std::string>()> names; // in the entry's folder
        fs::file_type entry; // what is at the entry's name afterwards
    };
    const Row rows[]{
        {"each name of a temporary file that a process's id and a count would give",
         [] {
             std::vector<std::string> names;
             for (int count = 0; count < 256; ++count)
                 names.push_back("add_and_double.partial-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(count) + ".onnx");
             return names;
         },
         fs::file_type::regular},
        {"the entry's name", [] { return std::vector<std::string>{"add_and_double.onnx"}; }, fs::file_type::symlink},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(cacheFolder());
        std::ofstream(victim, std::ios::binary | std::ios::trunc) << precious;
        const fs::path folder = cacheFileOf(model).path;
        for (const std::string& name : row.names())
            fs::create_symlink(victim, folder / name);

        try {
            kx::OrtInferenceRunner runner(model, cpuProvider(), 0);
            const cv::UMatmeta frame = countingFrame({1, 3, 4, 5}, CV_32F);
            EXPECT_EQ(floatsOf(runner.run(std::span(&frame, 1))[1]), counting(60, 0.0f, 2.0f));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the model did not run: " << e.what();
        }
        std::ifstream in(victim, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), precious);
        EXPECT_EQ(fs::symlink_status(folder / "add_and_double.onnx").type(), row.entry);
    }
}

TEST_F(OrtInferenceRunner, ThePipelineGetsTheOutputsAsFramesThatHoldTheirTensors)
{
    kx::OrtFrameRunner runner(std::make_unique<kx::OrtInferenceRunner>(testModel("detections"), "cpu", ""),
                              testModel("detections"));
    EXPECT_TRUE(runner.ledger().take().empty());
    const cv::UMatmeta input = countingFrame({1, 1, 6, 56}, CV_32F);
    kx::InferenceRunner::NamedFrames frames = runner.run(std::span(&input, 1));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].first, "detections");
    const cv::UMatmeta& detections = frames[0].second;
    EXPECT_EQ(detections.format, kx::media::fourcc::none);
    EXPECT_EQ(detections.frameType, kx::media::FrameType::inference_tensor);
    const cv::Mat view = detections.image.getMat(cv::ACCESS_READ);
    EXPECT_EQ(view.dims, 3);
    EXPECT_EQ(std::vector<int>(view.size.p, view.size.p + 3), (std::vector<int>{1, 6, 56}));
    EXPECT_EQ(view.type(), CV_32FC1);
    EXPECT_EQ(view.at<float>(0, 5, 55), 5.0f * 56 + 55);
}

// Outputs no dictionary carries are left out, the others still come: those the model
// declares so when the session is made, a scalar when a run makes one; each said once.
TEST_F(OrtInferenceRunner, OutputsNoDictionaryCarriesAreLeftOutAndSaidOnce)
{
    const std::string sendable = "the box sends tensors of 1 to 32 dimensions of uint8, int8, uint16, int16, "
                                 "int32, float32, float64 or float16 elements";
    const cv::UMatmeta patch = countingFrame({1, 3, 3, 4}, CV_32F);
    {
        kx::OrtFrameRunner runner(std::make_unique<kx::OrtInferenceRunner>(testModel("classifier"), cpuProvider(), 0),
                                  testModel("classifier"));
        EXPECT_EQ(runner.ledger().take(),
                  Names{"Output cls of model classifier.onnx is not sent: it holds int64 elements; " + sendable});
        for (int run = 0; run < 2; ++run) {
            const kx::InferenceRunner::NamedFrames frames = runner.run(std::span(&patch, 1));
            Names names;
            for (const auto& [name, frame] : frames)
                names.push_back(name);
            EXPECT_EQ(names, (Names{"scores", "sums"}));
            EXPECT_EQ(runner.ledger().take(),
                      run == 0 ? Names{"Output level of model classifier.onnx is not sent: it is a scalar; " + sendable}
                               : Names{});
        }
    }
    // Nothing left to ask for: the model is not run at all.
    kx::OrtFrameRunner none(std::make_unique<kx::OrtInferenceRunner>(testModel("bool_and_int64"), cpuProvider(), 0),
                            testModel("bool_and_int64"));
    EXPECT_EQ(none.ledger().take(),
              (Names{"Output positive of model bool_and_int64.onnx is not sent: it holds bool elements; " + sendable,
                     "Output whole of model bool_and_int64.onnx is not sent: it holds int64 elements; " + sendable}));
    const cv::UMatmeta small = countingFrame({1, 1, 2, 2}, CV_32F, -1.0f);
    EXPECT_TRUE(none.run(std::span(&small, 1)).empty());
    EXPECT_TRUE(none.ledger().take().empty());
    kx::OrtFrameRunner sequence(
        std::make_unique<kx::OrtInferenceRunner>(testModel("sequence_output"), cpuProvider(), 0),
        testModel("sequence_output"));
    EXPECT_EQ(sequence.ledger().take(),
              Names{"Output frames of model sequence_output.onnx is not sent: it is a sequence, not a tensor; " +
                    sendable});
    // An output larger than a dictionary takes, which only a run tells.
    kx::OrtFrameRunner oversized(
        std::make_unique<kx::OrtInferenceRunner>(testModel("oversized_output"), cpuProvider(), 0),
        testModel("oversized_output"));
    EXPECT_TRUE(oversized.ledger().take().empty());
    for (int run = 0; run < 2; ++run) {
        const kx::InferenceRunner::NamedFrames frames = oversized.run(std::span(&patch, 1));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].first, "total_copy");
        EXPECT_EQ(oversized.ledger().take(),
                  run == 0 ? Names{"Output oversized of model oversized_output.onnx is not sent: it has 4198400 "
                                   "elements, 16793600 bytes, and a dictionary takes at most 4194304 elements"}
                           : Names{});
    }
}

// What a model declares of the input the box feeds it, which the pipeline's set-up checks
// the program's product against: its element type by the documents' name, the image depth
// of that type, and its dimensions, a symbolic one as -1. A model without a 4-D input
// declares none the box can feed.
TEST_F(OrtInferenceRunner, TheFedInputAsTheModelDeclaresIt)
{
    struct Row {
        const char* model;
        std::optional<kx::DeclaredInput> declared;
    };
    const Row rows[]{
        {"colour_patch", kx::DeclaredInput{"float32", CV_32F, {1, 3, 3, 4}}},
        {"half", kx::DeclaredInput{"float16", CV_16F, {1, 1, 2, 2}}},
        {"image_and_bias", kx::DeclaredInput{"float32", CV_32F, {1, 1, 2, 2}}},
        {"any_size", kx::DeclaredInput{"float32", CV_32F, {1, 3, -1, -1}}},
        {"flat_input", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.model);
        const kx::OrtFrameRunner runner(
            std::make_unique<kx::OrtInferenceRunner>(testModel(row.model), cpuProvider(), 0), testModel(row.model));
        const std::optional<kx::DeclaredInput> declared = runner.declaredInput();
        ASSERT_EQ(declared.has_value(), row.declared.has_value());
        if (!declared)
            continue;
        EXPECT_EQ(declared->elementType, row.declared->elementType);
        EXPECT_EQ(declared->depth, row.declared->depth);
        EXPECT_EQ(declared->shape, row.declared->shape);
    }
}

} // namespace

namespace kx {
void PrintTo(const UnfedInput& input, std::ostream* out)
{
    *out << input.name << " (" << input.declared << ")";
}
} // namespace kx

namespace {

// The inputs the box does not feed and the model requires: every input but the first of 4
// dimensions, except one the model gives a value of its own or one of optional type.
TEST_F(OrtInferenceRunner, TheInputsTheBoxDoesNotFeedAreThoseTheModelRequires)
{
    using Unfed = std::vector<kx::UnfedInput>;
    struct Row {
        const char* model;
        Unfed unfed;
    };
    const Row rows[]{
        {"colour_patch", {}},
        {"image_and_bias", {{"bias", "a float32 tensor of 1x2x2"}}},
        {"two_images", {{"second", "a float32 tensor of 1x1x2x2"}}},
        {"image_and_default_bias", {}},
        {"image_and_optional", {}},
        {"flat_input", {{"x", "a float32 tensor of 2x3"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.model);
        const kx::OrtFrameRunner runner(
            std::make_unique<kx::OrtInferenceRunner>(testModel(row.model), cpuProvider(), 0), testModel(row.model));
        EXPECT_EQ(runner.unfedInputs(), row.unfed);
    }
    // Those the runner itself never feeds, and what a run of more frames feeds.
    const kx::OrtInferenceRunner two(testModel("two_images"), cpuProvider(), 0);
    EXPECT_EQ(two.unfedInputs(1), std::vector<std::size_t>{1});
    EXPECT_TRUE(two.unfedInputs(2).empty());
    EXPECT_EQ(two.modelInputName(1), "second");
}

// A one-dimensional output keeps its one dimension in the set document, which an image,
// of two dimensions at least, would not.
TEST_F(OrtInferenceRunner, AOneDimensionalOutputKeepsItsShapeInTheDocument)
{
    kx::OrtFrameRunner runner(std::make_unique<kx::OrtInferenceRunner>(testModel("classifier"), cpuProvider(), 0),
                              testModel("classifier"));
    const cv::UMatmeta patch = countingFrame({1, 3, 3, 4}, CV_32F);
    const std::optional<std::string> text = kx::media::tensorSetText(runner.run(std::span(&patch, 1)));
    ASSERT_TRUE(text.has_value());
    const auto document = nlohmann::json::parse(*text);
    EXPECT_EQ(document.at("sums").at("shape"), nlohmann::json::array({3}));
    EXPECT_EQ(document.at("sums").at("data").size(), 3u);
    EXPECT_EQ(document.at("scores").at("shape"), nlohmann::json::array({1, 3}));
}

} // namespace
