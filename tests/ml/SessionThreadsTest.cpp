// The sessions of one process share the runtime's thread pools, made once with the
// environment, and do not spin while they wait.
#include "ml/InferenceRuntime.h"
#include "ml/OrtInferenceRunner.h"
#include "ml/SessionThreads.h"
#include "tests/ml/ModelFixture.h"
#include "tests/ml/TensorFrames.h"

#include <gtest/gtest.h>

#include <onnxruntime_session_options_config_keys.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using namespace kx::test;

std::ptrdiff_t threadCount()
{
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
}

class SessionThreads : public ModelFixture {
protected:
    void SetUp() override { ASSERT_EQ(kx::inferenceProviders(true).size(), 1u) << "no CPU provider"; }
};

// By default every session makes pools of one thread per core: four boxes with body tracking
// and a model of their own would hold eight sets of them.
TEST_F(SessionThreads, NewSessionsMakeNoThreadsOfTheirOwn)
{
    const cv::UMatmeta frame = countingFrame({1, 3, 4, 5}, CV_32F);
    kx::OrtInferenceRunner first(testModel("add_and_double"), "cpu", "");
    ASSERT_EQ(floatsOf(first.run(std::span(&frame, 1))[0]), counting(60, 1.0f));

    const std::ptrdiff_t before = threadCount();
    std::vector<std::unique_ptr<kx::OrtInferenceRunner>> more;
    for (int i = 0; i < 3; ++i)
        more.push_back(std::make_unique<kx::OrtInferenceRunner>(testModel("add_and_double"), "cpu", ""));
    EXPECT_EQ(threadCount(), before);

    // And they run on the process's pools.
    for (const auto& runner : more)
        EXPECT_EQ(floatsOf(runner->run(std::span(&frame, 1))[1]), counting(60, 0.0f, 2.0f));
}

TEST_F(SessionThreads, SessionOptionsAskForNoSpinning)
{
    Ort::SessionOptions options;
    kx::useProcessThreadPools(options);
    EXPECT_EQ(options.GetConfigEntry(kOrtSessionOptionsConfigAllowIntraOpSpinning), "0");
    EXPECT_EQ(options.GetConfigEntry(kOrtSessionOptionsConfigAllowInterOpSpinning), "0");
}

} // namespace
