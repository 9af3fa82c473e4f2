// The first failure of the pipeline's stages and its one report, with the stages' threads
// failing and reporting at once, under ThreadSanitizer.
#include "pipeline/FailureLatch.h"

#include "utility/Errors.h"

#include <gtest/gtest.h>

#include <exception>
#include <latch>
#include <mutex>
#include <source_location>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using kx::Sensor::FailureLatch;
using kx::utility::runtime_error_location;

std::exception_ptr failure(const std::string& text)
{
    return std::make_exception_ptr(runtime_error_location(std::runtime_error(text), std::source_location::current()));
}

// What the latch posted, from whichever thread.
class Posts {
public:
    void add(const runtime_error_location& e)
    {
        std::lock_guard lock(mutex_);
        texts_.push_back(e.what());
    }
    std::vector<std::string> texts() const
    {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

TEST(FailureLatch, TheFirstFailureIsPostedOnce)
{
    FailureLatch latch;
    Posts posts;
    const auto post = [&](const runtime_error_location& e) { posts.add(e); };
    EXPECT_FALSE(latch.dead());
    latch.report(post);
    EXPECT_TRUE(posts.texts().empty()) << "nothing failed";

    latch.fail(failure("first"));
    latch.fail(failure("second"));
    EXPECT_TRUE(latch.dead());
    latch.report(post);
    latch.report(post);
    latch.fail(failure("third"));
    latch.report(post);
    EXPECT_EQ(posts.texts(), std::vector<std::string>{"first"});
}

// Closing, as the teardown does, posts nothing; a stage that fails during the teardown is
// still the cause.
TEST(FailureLatch, ClosingPostsNothingButAFailureAfterIt)
{
    FailureLatch latch;
    Posts posts;
    const auto post = [&](const runtime_error_location& e) { posts.add(e); };
    latch.close();
    EXPECT_TRUE(latch.dead());
    latch.report(post);
    EXPECT_TRUE(posts.texts().empty());
    latch.fail(failure("late"));
    latch.report(post);
    EXPECT_EQ(posts.texts(), std::vector<std::string>{"late"});
}

// A post that throws is lost, once; a cause of another type is not posted.
TEST(FailureLatch, APostThatFailsIsNotMadeAgain)
{
    FailureLatch latch;
    int calls = 0;
    latch.fail(failure("cause"));
    for (int i = 0; i < 2; ++i)
        latch.report([&](const runtime_error_location&) {
            ++calls;
            throw std::runtime_error("console gone");
        });
    EXPECT_EQ(calls, 1);

    FailureLatch other;
    other.fail(std::make_exception_ptr(std::logic_error("not a stage's")));
    other.report([&](const runtime_error_location&) { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(other.dead());
}

// Stages on many threads fail at once and each reports: one post, of one of their failures,
// and every report returns only once that post is out. The post waits until every thread
// is about to report, so that the others report while it is being made.
TEST(FailureLatch, ThreadsFailingAtOnceGiveOnePostBeforeAnyReportReturns)
{
    constexpr int threads = 8;
    for (int round = 0; round < 20; ++round) {
        FailureLatch latch;
        Posts posts;
        std::latch reporting(threads);
        std::vector<std::size_t> seen(threads);
        {
            std::vector<std::jthread> stages;
            for (int t = 0; t < threads; ++t)
                stages.emplace_back([&, t] {
                    latch.fail(failure("stage " + std::to_string(t)));
                    reporting.count_down();
                    latch.report([&](const runtime_error_location& e) {
                        reporting.wait();
                        posts.add(e);
                    });
                    seen[static_cast<std::size_t>(t)] = posts.texts().size();
                });
        }
        const auto texts = posts.texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].rfind("stage ", 0), 0u) << texts[0];
        EXPECT_EQ(seen, std::vector<std::size_t>(threads, 1)) << "a report returned before the post";
    }
}

} // namespace
