// A kx.oriel box with skeletons on, banged on the Max main thread and on a scheduler thread
// at once while people come and go: the patch hears of every arrival and departure once and
// in order, whichever thread took the set that carried it.
#include "tests/tracking/TrackingBox.h"

#include "platform/max/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using BodyTrackingBoxThreads = kx::test::TrackingBox;

TEST_F(BodyTrackingBoxThreads, BangsOnTwoThreadsHearOfEveryoneOnceInOrder)
{
    auto camera = addCamera();
    kxhost::Box box = host->newBox(boxText("@skeletonformat max @unique 1"));
    ASSERT_TRUE(box);
    sensor(box).oak.startupWatchPeriod = 30ms;
    recorder().setMatrixCopy(kxhost::MatrixCopy::none);
    const auto opened = answer(box, "open");
    ASSERT_TRUE(errors(opened).empty()) << errors(opened).front();
    const std::uint64_t from = recorder().lastSequence();

    // The scheduler bangs as fast as it can: it takes whatever set the main thread's bang
    // did not, and pushes a camera set whenever one is waiting.
    std::atomic<bool> done{false};
    std::atomic<long> schedulerBangs{0};
    std::thread scheduler([&] {
        const kxhost::ThreadNameScope name("scheduler");
        while (!done.load()) {
            box.sendText("bang");
            ++schedulerBangs;
            std::this_thread::yield();
        }
    });
    const auto heard = [&] {
        kx::test::PlayerLedger ledger;
        ledger.hear(recorder().eventsSince(from));
        return ledger;
    };
    const auto stepAndBang = [&] {
        camera.step(1);
        EXPECT_TRUE(camera.drain());
        box.sendText("bang");
    };
    comeAndGo(camera, 6, stepAndBang);
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (!heard().settled() && std::chrono::steady_clock::now() < until)
        stepAndBang();
    done.store(true);
    scheduler.join();

    const std::vector<std::string> problems = faultsOf(recorder().eventsSince(from));
    const kx::test::PlayerLedger ledger = heard();
    EXPECT_TRUE(problems.empty()) << firstOf(problems);
    EXPECT_TRUE(ledger.faults.empty()) << ledger.faults.size() << " faults: " << firstOf(ledger.faults);
    EXPECT_GT(ledger.arrivals, 0);
    EXPECT_EQ(ledger.departures, ledger.arrivals);
    EXPECT_GT(schedulerBangs.load(), 0);
    EXPECT_TRUE(errors(answer(box, "close")).empty());
}

} // namespace
