/*
 * Checks the texts and codes of the error types and that runtime_error_location carries its
 * source_location through a rethrow and a copy on another thread. It also checks that SrwMutex
 * works as a shared mutex with the standard guards and std::lock. The lock cases first show that
 * readers share the lock, then that writers exclude both readers and each other.
 */
#include "utility/Errors.h"
#include "utility/SrwMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <latch>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace {

using kx::utility::runtime_error_location;

TEST(Errors, HashErrorTexts)
{
    EXPECT_STREQ(kx::HashError().what(), "hash error");
    // An empty context gives the same text as none; any other context is prefixed with a colon and
    // a space.
    EXPECT_STREQ(kx::HashError("").what(), "hash error");
    EXPECT_STREQ(kx::HashError("finish").what(), "finish: hash error");
}

TEST(Errors, EnvVarErrorIsAlwaysPermissionDenied)
{
    // The expected text comes from the same category, so it follows the platform's wording.
    const std::string denied = std::generic_category().message(13);
    const kx::EnvVarError plain;
    EXPECT_EQ(plain.what(), "environment variable error: " + denied);
    EXPECT_EQ(plain.code(), std::error_code(13, std::generic_category()));

    const kx::EnvVarError named("DEPTHAI_SEARCH_TIMEOUT");
    EXPECT_EQ(named.what(), "DEPTHAI_SEARCH_TIMEOUT: environment variable error: " + denied);
    // A copy keeps the code, and the error_code compares equal to the errc condition.
    EXPECT_EQ(kx::EnvVarError(named).code(), std::errc::permission_denied);
}

TEST(Errors, EmptyMessageHasNoData)
{
    EXPECT_EQ(kx::utility::emptyMessage().data(), nullptr);
    EXPECT_EQ(kx::utility::emptyMessage().size(), 0u);
}

TEST(Errors, LocationTravelsWithACopyToAnotherThread)
{
    // Captured apart from the throw so the line and column can be compared exactly.
    const auto where = std::source_location::current();
    std::exception_ptr caught;
    try {
        // The prefix joins the inner message with no separator of its own, giving "pipeline
        // enqueue queue full".
        throw runtime_error_location("pipeline enqueue ", std::runtime_error("queue full"), where);
    } catch (...) {
        caught = std::current_exception();
    }

    std::string text;
    std::source_location seen;
    // The exception_ptr moves the exception to a new thread, where it is copied to check that
    // copying keeps the location.
    std::thread([&] {
        try {
            std::rethrow_exception(caught);
        } catch (const runtime_error_location& e) {
            const runtime_error_location copy = e;
            text = copy.what();
            seen = copy.location();
        }
    }).join();

    EXPECT_EQ(text, "pipeline enqueue queue full");
    EXPECT_EQ(seen.line(), where.line());
    EXPECT_EQ(seen.column(), where.column());
    EXPECT_STREQ(seen.file_name(), where.file_name());
    EXPECT_STREQ(seen.function_name(), where.function_name());
    EXPECT_EQ(seen.file_name(), where.file_name()) << "the location's texts are shared, never copied";
}

TEST(Errors, LocationIsNeverPartOfTheText)
{
    // Without a prefix the text is the inner message alone.
    const runtime_error_location e(std::invalid_argument("bad size"), std::source_location::current());
    EXPECT_STREQ(e.what(), "bad size");
}

TEST(SrwMutex, ReadersShareAndAWriterExcludesThem)
{
    kx::utility::SrwMutex mutex;
    constexpr int readers = 4;

    // All readers hold the lock at once: none leaves before every one has entered.
    std::latch allInside(readers);
    std::vector<std::thread> threads;
    for (int i = 0; i < readers; ++i)
        threads.emplace_back([&] {
            std::shared_lock lock(mutex);
            // Each reader waits on the latch while holding its shared lock; if shared holds
            // excluded each other, this would never return.
            allInside.arrive_and_wait();
        });
    for (auto& t : threads)
        t.join();
    threads.clear();

    // Writers exclude each other and the readers: the shared counter never tears.
    long counter = 0;
    // Set when two reads under one shared hold differ, which only a writer running at the same
    // time could cause.
    std::atomic<bool> torn{false};
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 2000; ++n) {
                std::unique_lock lock(mutex);
                ++counter;
            }
        });
        threads.emplace_back([&] {
            for (int n = 0; n < 2000; ++n) {
                std::shared_lock lock(mutex);
                const long a = counter;
                if (a != counter)
                    torn = true;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Four writers of 2000 increments each.
    EXPECT_EQ(counter, 8000);
    EXPECT_FALSE(torn);
}

TEST(SrwMutex, TryLockFailsWhileHeldAndGuardsReleaseOnlyWhatTheyOwn)
{
    kx::utility::SrwMutex mutex;
    {
        std::shared_lock reader(mutex);
        bool acquired = true;
        // A thread other than the reader's tries for exclusive ownership while the shared hold
        // lasts; try_lock returns false instead of blocking.
        std::thread([&] { acquired = mutex.try_lock(); }).join();
        EXPECT_FALSE(acquired);
    }
    {
        std::unique_lock first(mutex);
        std::unique_lock moved(std::move(first));
        EXPECT_FALSE(first.owns_lock());
        // The moved-from guard owns nothing. release hands back the mutex still locked, so it is
        // unlocked by hand exactly once.
        moved.release()->unlock(); // released guards must not unlock again
    }
    // Succeeds only if every earlier hold was given back.
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();

    kx::utility::SrwMutex other;
    std::lock(mutex, other); // relies on try_lock
    // Both mutexes are held after std::lock, so each is unlocked.
    mutex.unlock();
    other.unlock();
}

} // namespace
