// A kx.oriel box with skeletons on, on a simulated camera in step mode, with the stand-in
// pose network as its model: banged until its players' skeleton messages arrive, and banged
// more slowly than its sets finish while people come and go.
#include "tests/tracking/TrackingBox.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kxhost::Event;
using kxhost::EventKind;

using BodyTrackingBox = kx::test::TrackingBox;

TEST_F(BodyTrackingBox, BangsUntilSkeletonMessagesArrive)
{
    auto camera = addCamera();
    kxhost::Box box = host->newBox(boxText("@posconfidence 0.3"));
    ASSERT_TRUE(box);
    sensor(box).oak.startupWatchPeriod = 30ms;

    const auto opened = answer(box, "open");
    ASSERT_TRUE(errors(opened).empty()) << errors(opened).front();
    ASSERT_TRUE(sensor(box).isOpen());
    ASSERT_TRUE(sensor(box).oak.bodyModel) << "the device holds the model while started";

    std::vector<Event> events;
    std::vector<std::string> seen;
    std::vector<std::string> problems;
    const auto until = std::chrono::steady_clock::now() + 60s;
    bool arrived = false;
    while (!arrived && std::chrono::steady_clock::now() < until) {
        camera.step(1);
        camera.drain();
        events = answer(box, "bang");
        for (const auto& e : errors(events))
            problems.push_back(e);
        seen = selectors(events);
        arrived = std::find(seen.begin(), seen.end(), "/new_user") != seen.end();
        std::this_thread::yield();
    }
    ASSERT_TRUE(arrived) << (problems.empty() ? "no skeleton messages" : problems.front());
    EXPECT_TRUE(problems.empty()) << problems.front();

    // A new player arrives, is calibrated and shows its position and joints, before the
    // matrices go out. Which numbers the players have depends on which set was newest.
    const auto first = [&](const std::string& prefix) {
        return std::find_if(seen.begin(), seen.end(), [&](const std::string& s) { return s.starts_with(prefix); }) -
               seen.begin();
    };
    const auto end = static_cast<long>(seen.size());
    EXPECT_LT(first("/new_user"), first("/calib_success"));
    EXPECT_LT(first("/calib_success"), first("/user/"));
    EXPECT_LT(first("/user/"), first("/skel/"));
    EXPECT_LT(first("/skel/"), first("jit_matrix"));
    EXPECT_LT(first("jit_matrix"), end);

    EXPECT_TRUE(errors(answer(box, "close")).empty());
    EXPECT_FALSE(sensor(box).oak.bodyModel) << "the device lets the model go when it stops";
}

// Each bang hands the pipeline the camera's new set and takes the newest finished one, which
// is seldom the set before: when two finish between bangs the older is never sent. On the
// grey wall people arrive and leave in every set; on the black one they all leave. The patch still hears of every arrival once, before the player
// is shown, and of its departure after, with @unique on (a bang with nothing new sends
// nothing) and off (it sends the last set again).
TEST_F(BodyTrackingBox, HearsOfEveryArrivalAndDepartureOnceInOrder)
{
    for (const std::string unique : {"1", "0"}) {
        SCOPED_TRACE("@unique " + unique);
        auto camera = addCamera();
        {
            kxhost::Box box = host->newBox(boxText("@skeletonformat max @unique " + unique));
            ASSERT_TRUE(box);
            sensor(box).oak.startupWatchPeriod = 30ms;
            recorder().setMatrixCopy(kxhost::MatrixCopy::none);
            const auto opened = answer(box, "open");
            ASSERT_TRUE(errors(opened).empty()) << errors(opened).front();

            kx::test::PlayerLedger ledger;
            std::vector<std::string> problems;
            const auto stepAndBang = [&] {
                camera.step(1);
                EXPECT_TRUE(camera.drain());
                const auto events = answer(box, "bang");
                ledger.hear(events);
                for (const auto& fault : faultsOf(events))
                    problems.push_back(fault);
            };
            comeAndGo(camera, 8, stepAndBang);
            const auto until = std::chrono::steady_clock::now() + 60s;
            while (!ledger.settled() && std::chrono::steady_clock::now() < until)
                stepAndBang();

            EXPECT_TRUE(problems.empty()) << firstOf(problems);
            EXPECT_TRUE(ledger.faults.empty()) << ledger.faults.size() << " faults: " << firstOf(ledger.faults);
            EXPECT_GT(ledger.arrivals, 0);
            EXPECT_EQ(ledger.departures, ledger.arrivals);
            EXPECT_TRUE(ledger.settled()) << "somebody never left";
            EXPECT_TRUE(errors(answer(box, "close")).empty());
        }
        daisim::registry().remove(kx::test::cameraId);
    }
}

} // namespace
