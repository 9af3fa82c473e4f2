// One processor's program cache is shared by a pipeline's worker threads, and processors
// are exchanged by move assignment; run under ThreadSanitizer.
#include "media/OclImgProcessor.h"

#include <gtest/gtest.h>

#include <opencv2/core/ocl.hpp>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using kx::media::ocl_img_processor;

constexpr auto source = "__kernel void fill(__global int* out) { out[get_global_id(0)] = 7; }";

// Stages find their programs under the shared lock while another stage compiles and
// inserts new ones, growing the cache past its first buckets. Only one thread compiles:
// the image library's own compiler set-up is not instrumented, and ThreadSanitizer cannot
// see its synchronisation (the plain suite checks threads that compile at once).
TEST(OclImgProcessorThreads, LookupsRunWhileProgramsAreInserted)
{
    if (!cv::ocl::useOpenCL())
        GTEST_SKIP() << "no OpenCL device in this environment";
    ocl_img_processor processor{true};
    const void* shared = processor.program("shared", source, "").ptr();
    ASSERT_NE(shared, nullptr);

    std::atomic<bool> inserting{true};
    std::latch start{4};
    std::vector<std::jthread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            start.arrive_and_wait();
            int lookups = 0;
            while (inserting || lookups < 100) {
                // Found by name: a miss would try to compile the text and fail.
                ASSERT_EQ(processor.program("shared", "not OpenCL", "").ptr(), shared);
                ++lookups;
            }
        });
    }
    start.arrive_and_wait();
    std::vector<const void*> inserted;
    for (int i = 0; i < 12; ++i)
        inserted.push_back(processor.program("inserted " + std::to_string(i), source, "").ptr());
    inserting = false;
    readers.clear();
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(processor.program("inserted " + std::to_string(i), "not OpenCL", "").ptr(), inserted[i]);
}

// Two threads assigning two processors into each other take both cache locks in opposite
// orders; the back-off keeps them from deadlocking (the test would hang).
TEST(OclImgProcessorThreads, OppositeAssignmentsDoNotDeadlock)
{
    ocl_img_processor first{true};
    ocl_img_processor second{true};
    std::latch start{2};
    {
        std::jthread forward([&] {
            start.arrive_and_wait();
            for (int i = 0; i < 2000; ++i)
                first = std::move(second);
        });
        std::jthread backward([&] {
            start.arrive_and_wait();
            for (int i = 0; i < 2000; ++i)
                second = std::move(first);
        });
    }
    EXPECT_EQ(first.doubleSupported(), second.doubleSupported());
}

} // namespace
