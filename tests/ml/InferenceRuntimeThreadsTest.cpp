// The process's set-up asked for from several threads at once: it runs once, every thread
// that asks for it gets the finished list, and a thread that only reads sees either no list
// or the finished one. The only test of its binary, so the set-up has not run before it.
#include "ml/InferenceRuntime.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace {

TEST(InferenceRuntimeThreads, OneSetUpServesEveryThread)
{
    constexpr int threads = 8;
    std::latch start(threads);
    std::vector<const kx::InferenceProviders*> setUp(threads);
    std::vector<std::size_t> read(threads);
    {
        std::vector<std::jthread> workers;
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([&, i] {
                start.arrive_and_wait();
                if (i % 2 == 0)
                    setUp[i] = &kx::inferenceProviders(true);
                else
                    read[i] = kx::inferenceProviders(false).size();
            });
    }
    const kx::InferenceProviders& providers = kx::inferenceProviders(false);
    ASSERT_EQ(providers.size(), 1u);
    EXPECT_EQ(providers[0].name, "cpu");
    for (int i = 0; i < threads; i += 2)
        EXPECT_EQ(setUp[i], &providers);
    for (int i = 1; i < threads; i += 2)
        EXPECT_TRUE(read[i] == 0 || read[i] == providers.size()) << read[i];
}

} // namespace
