// The accelerometer poller with reads of the test's own: the tilt it derives, what it does
// with readings that are missing or fail, and how it stops.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include "sensor/AccelerometerPoller.h"

namespace kx::test {
namespace {

using kx::Sensor::AccelerometerPoller;
using kx::Sensor::Tilt;
using kx::Sensor::tiltFromGravity;

constexpr auto deadline = std::chrono::seconds(10);
constexpr double quarterTurn = std::numbers::pi / 2;

// Texts the poller's thread records, waited for with a deadline.
class Journal {
public:
    void add(std::string text)
    {
        std::scoped_lock lock(mutex_);
        texts_.push_back(std::move(text));
        changed_.notify_all();
    }
    std::size_t count(const std::string& text) const
    {
        std::scoped_lock lock(mutex_);
        return static_cast<std::size_t>(std::count(texts_.begin(), texts_.end(), text));
    }
    bool waitFor(const std::string& text, std::size_t times = 1)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] {
            return static_cast<std::size_t>(std::count(texts_.begin(), texts_.end(), text)) >= times;
        });
    }
    std::vector<std::string> texts() const
    {
        std::scoped_lock lock(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
};

// A poller whose callbacks write to a journal.
class Poller : public ::testing::Test {
protected:
    void start(AccelerometerPoller::Read read, std::function<void()> after = {})
    {
        poller.start(
            &flip, [this] { journal.add("before"); },
            [this, read = std::move(read)] {
                journal.add("read");
                return read();
            },
            [this, after = std::move(after)] {
                journal.add("after");
                if (after)
                    after();
            });
    }
    static AccelerometerPoller::Read constant(Eigen::Vector3d g)
    {
        return [g] { return std::optional<Eigen::Vector3d>(g); };
    }
    void expectLevel()
    {
        EXPECT_EQ(poller.gravity(), Eigen::Vector3d(0, -1, 0));
        EXPECT_EQ(poller.tilt().axis, Eigen::Vector3d(1, 0, 0));
        EXPECT_EQ(poller.tilt().angle, 0.0);
    }

    Journal journal;
    std::atomic<bool> flip{false};
    AccelerometerPoller poller;
};

struct TiltCase {
    Eigen::Vector3d gravity;
    bool flip;
    Eigen::Vector3d axis;
    double angle;
};

const std::vector<TiltCase>& tiltCases()
{
    static const std::vector<TiltCase> cases{
        // Level: no horizontal part, no tilt.
        {{0, -1, 0}, false, {1, 0, 0}, 0},
        {{0, -1, 0}, true, {1, 0, 0}, 0},
        // Looking straight down: a quarter turn about x.
        {{0, 0, 1}, false, {1, 0, 0}, quarterTurn},
        {{0, 0, 1}, true, {1, 0, 0}, quarterTurn},
        // On its side: a quarter turn about -z, mirrored with the image.
        {{1, 0, 0}, false, {0, 0, -1}, quarterTurn},
        {{1, 0, 0}, true, {0, 0, 1}, quarterTurn},
        // Rounding just beyond the unit sphere still gives an angle.
        {{1e-7, 1.0000001, 0}, false, {0, 0, -1}, std::numbers::pi},
        {{1e-7, -1.0000001, 0}, false, {0, 0, -1}, 0},
        // A horizontal part below the double epsilon (squared) counts as none, upside down too.
        {{1e-9, -1, 0}, false, {1, 0, 0}, 0},
        {{0, 1, 0}, false, {1, 0, 0}, 0},
    };
    return cases;
}

void expectTilt(const Tilt& tilt, const TiltCase& c, const std::string& what)
{
    EXPECT_LT((tilt.axis - c.axis).norm(), 1e-12) << what << ": axis " << tilt.axis.transpose();
    EXPECT_NEAR(tilt.angle, c.angle, 1e-12) << what;
}

std::string describe(const TiltCase& c)
{
    std::ostringstream text;
    text << "g " << c.gravity.transpose() << (c.flip ? " flipped" : "");
    return text.str();
}

TEST(Tilt, FollowsTheTable)
{
    for (const auto& c : tiltCases())
        expectTilt(tiltFromGravity(c.gravity, c.flip), c, describe(c));
}

// Unflipped, the tilt turns the measured down direction into (0, -1, 0).
TEST(Tilt, TurnsDownIntoMinusY)
{
    for (const Eigen::Vector3d& g : {Eigen::Vector3d(0.3, -0.9, 0.2), Eigen::Vector3d(-0.5, -0.5, 0.7),
                                    Eigen::Vector3d(0.1, 0.8, -0.6), Eigen::Vector3d(0, 0, -1)}) {
        const Eigen::Vector3d down = g.normalized();
        const Tilt tilt = tiltFromGravity(down, false);
        const Eigen::Vector3d turned = Eigen::AngleAxisd(tilt.angle, tilt.axis) * down;
        EXPECT_LT((turned - Eigen::Vector3d(0, -1, 0)).norm(), 1e-12) << down.transpose();
    }
}

TEST_F(Poller, PublishesEachReadingWithItsTilt)
{
    expectLevel();
    for (const auto& c : tiltCases()) {
        flip = c.flip;
        const std::size_t seen = journal.count("after");
        start(constant(c.gravity));
        ASSERT_TRUE(journal.waitFor("after", seen + 1)) << describe(c);
        poller.stop();
        // Stopping puts the readings back; the cycle in progress finished first.
        expectLevel();
        start(constant(c.gravity));
        ASSERT_TRUE(journal.waitFor("after", seen + 2)) << describe(c);
        EXPECT_EQ(poller.gravity(), c.gravity) << describe(c);
        expectTilt(poller.tilt(), c, describe(c));
        poller.stop();
    }
}

TEST_F(Poller, TheFlipIsReadEveryCycle)
{
    start(constant({1, 0, 0}));
    ASSERT_TRUE(journal.waitFor("after"));
    EXPECT_LT((poller.tilt().axis - Eigen::Vector3d(0, 0, -1)).norm(), 1e-12);
    flip = true;
    const std::size_t seen = journal.count("after");
    ASSERT_TRUE(journal.waitFor("after", seen + 2));
    EXPECT_LT((poller.tilt().axis - Eigen::Vector3d(0, 0, 1)).norm(), 1e-12);
}

// No inertial sample, or one with no value in it: nothing changes and nobody is told.
TEST_F(Poller, AnEmptyReadNeverCallsAfter)
{
    std::atomic<int> reads{0};
    start([&]() -> std::optional<Eigen::Vector3d> {
        if (++reads % 2 == 0)
            return Eigen::Vector3d(std::nan(""), 0, 1);
        return std::nullopt;
    });
    ASSERT_TRUE(journal.waitFor("read", 4));
    poller.stop();
    EXPECT_EQ(journal.count("after"), 0u);
    EXPECT_EQ(journal.count("before"), 1u);
    expectLevel();
}

TEST_F(Poller, FailuresOfACycleAreSurvived)
{
#if defined(__SANITIZE_THREAD__)
    // GCC 12's ThreadSanitizer runtime now and then faults inside pthread_join once the
    // joined thread has unwound exceptions through instrumented frames. Surviving a throw
    // is no question of threads: the plain and AddressSanitizer runs check it.
    GTEST_SKIP() << "exceptions through instrumented frames upset this ThreadSanitizer runtime";
#endif
    std::atomic<int> reads{0};
    std::atomic<int> afters{0};
    start(
        [&]() -> std::optional<Eigen::Vector3d> {
            switch (++reads) {
            case 1:
                throw std::runtime_error("X_LINK_ERROR");
            case 2:
                throw 42; // not even a std::exception
            default:
                return Eigen::Vector3d(0, 0, 1);
            }
        },
        [&] {
            if (++afters == 1)
                throw std::runtime_error("listener failed");
        });
    ASSERT_TRUE(journal.waitFor("after", 2));
    EXPECT_EQ(poller.gravity(), Eigen::Vector3d(0, 0, 1));
    EXPECT_NEAR(poller.tilt().angle, quarterTurn, 1e-12);
}

TEST_F(Poller, ASetUpThatFailsStillPolls)
{
    poller.start(
        &flip, [] { throw std::runtime_error("no OpenCL"); }, constant({0, 0, 1}),
        [this] { journal.add("after"); });
    ASSERT_TRUE(journal.waitFor("after"));
    EXPECT_EQ(poller.gravity(), Eigen::Vector3d(0, 0, 1));
}

TEST_F(Poller, BeforeRunsOnceOnThePollersThreadBeforeTheFirstRead)
{
    std::thread::id beforeThread;
    std::thread::id readThread;
    poller.start(
        &flip,
        [&] {
            beforeThread = std::this_thread::get_id();
            journal.add("before");
        },
        [&]() -> std::optional<Eigen::Vector3d> {
            readThread = std::this_thread::get_id();
            journal.add("read");
            return std::nullopt;
        },
        {});
    ASSERT_TRUE(journal.waitFor("read", 3));
    poller.stop();
    const auto texts = journal.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "before");
    EXPECT_EQ(journal.count("before"), 1u);
    EXPECT_EQ(beforeThread, readThread);
    EXPECT_NE(beforeThread, std::this_thread::get_id());
}

// Stopping waits for the read in progress and the rest of its cycle.
TEST_F(Poller, StoppingDuringABlockedReadReturnsAfterIt)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    start([&]() -> std::optional<Eigen::Vector3d> {
        journal.add("blocked");
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
        journal.add("read returns");
        return Eigen::Vector3d(0, 0, 1);
    });
    ASSERT_TRUE(journal.waitFor("blocked"));
    std::thread stopper([&] {
        journal.add("stopping");
        poller.stop();
        journal.add("stopped");
    });
    ASSERT_TRUE(journal.waitFor("stopping"));
    {
        std::scoped_lock lock(mutex);
        release = true;
    }
    released.notify_all();
    stopper.join();
    const auto texts = journal.texts();
    const std::vector<std::string> tail(texts.end() - 3, texts.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"read returns", "after", "stopped"}));
    EXPECT_EQ(journal.count("blocked"), 1u);
    expectLevel();
}

// A second start replaces the running thread: the first read is not called again.
TEST_F(Poller, StartingAgainReplacesTheThread)
{
    const auto reading = [this](const char* name) {
        return [this, name]() -> std::optional<Eigen::Vector3d> {
            journal.add(name);
            return std::nullopt;
        };
    };
    poller.start(&flip, {}, reading("first"), {});
    ASSERT_TRUE(journal.waitFor("first"));
    poller.start(&flip, {}, reading("second"), {});
    const std::size_t firstReads = journal.count("first");
    ASSERT_TRUE(journal.waitFor("second", 3));
    EXPECT_EQ(journal.count("first"), firstReads);
}

TEST_F(Poller, ANewOrStoppedPollerIsIdleAndLevel)
{
    expectLevel();
    poller.stop();
    expectLevel();
    EXPECT_TRUE(journal.texts().empty());
}

} // namespace
} // namespace kx::test
