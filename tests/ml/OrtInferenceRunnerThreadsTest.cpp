// One session run from several threads at once, as pipeline workers do: every run gets the
// outputs of its own input.
#include "ml/OrtInferenceRunner.h"
#include "tests/ml/ModelFixture.h"
#include "tests/ml/TensorFrames.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace {

using namespace kx::test;

class OrtInferenceRunnerThreads : public ModelFixture {};

TEST_F(OrtInferenceRunnerThreads, ConcurrentRunsEachGetTheirOwnOutputs)
{
    kx::OrtInferenceRunner runner(testModel("add_and_double"), "cpu", "");
    constexpr int threads = 4;
    constexpr int runs = 25;
    // The latch holds each of the four workers until all have arrived, so their runs overlap
    // rather than starting one after another.
    std::latch start(threads);
    // One counter per thread, written only by its own worker, so no element is shared between
    // threads.
    std::vector<int> wrong(threads, 0);
    {
        // The jthreads live in this inner block and join when it closes, so every worker has
        // finished before wrong is compared.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                start.arrive_and_wait();
                for (int r = 0; r < runs; ++r) {
                    // Start values differ for every thread and run: thread 2, run 7 starts at
                    // 2007, so outputs handed to the wrong run cannot match.
                    const float first = static_cast<float>(t * 1000 + r);
                    const cv::UMatmeta frame = countingFrame({1, 3, 4, 5}, CV_32F, first);
                    const std::vector<Ort::Value> outputs = runner.run(std::span(&frame, 1));
                    // Sixty values, the 1×3×4×5 elements: the first output is each input plus one,
                    // the second each input doubled, counting up in steps of two.
                    if (floatsOf(outputs[0]) != counting(60, first + 1.0f) ||
                        floatsOf(outputs[1]) != counting(60, 2.0f * first, 2.0f))
                        ++wrong[t];
                }
            });
    }
    EXPECT_EQ(wrong, std::vector<int>(threads, 0));
}

} // namespace
