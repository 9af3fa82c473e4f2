// A kx.oriel box with skeletons on, on a simulated camera in step mode, with the stand-in
// pose network as its model: banged until its players' skeleton messages arrive, banged
// more slowly than its sets finish while people come and go, and with the hardware decoder
// chosen, the network's input decoded through it.
#include "media/FakeDecoder.h"
#include "tests/tracking/TrackingBox.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kxhost::Event;
using kxhost::EventKind;

using BodyTrackingBox = kx::test::TrackingBox;

const kxhost::MatrixSnapshot* colourMatrix(const std::vector<Event>& events)
{
    constexpr int colourOutlet = 1;
    for (const auto& e : events)
        if (e.kind == EventKind::outlet && e.selector == "jit_matrix" && e.outlet == colourOutlet && e.matrix)
            return &*e.matrix;
    return nullptr;
}

// A char matrix's cell.
int cell(const kxhost::MatrixSnapshot& m, long x, long y, long plane)
{
    const long index = (y * m.info.dim[0] + x) * m.info.planecount + plane;
    return std::to_integer<int>(m.bytes.at(static_cast<std::size_t>(index)));
}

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

// With @transcoder intelmedia the pose network's input is the camera's JPEG colour decoded
// by the hardware decoder. The decoder is a fake whose picture (4 x 2 pixels of R 200,
// G 100, B 30) is nothing the camera sees; with skeletons on, the colour matrix is the
// picture the model was given.
TEST_F(BodyTrackingBox, ThePoseNetworksInputComesThroughTheHardwareDecoder)
{
    auto camera = addCamera(daisim::Mode::Step, daisim::ColorEncoding::Jpeg);
    kx::test::FakeDecoder decoder;
    kxhost::Box box = host->newBox("kx.oriel @skeleton 1 @align color @depthmap 1 @colormap rgb @transcoder intelmedia "
                                   "@skelcompute cpu @depthmapres 1280x800 @colormapres 1280x720 @skelmodel " +
                                   kx::test::poseModel().string());
    ASSERT_TRUE(box);
    sensor(box).oak.startupWatchPeriod = 30ms;
    sensor(box).settings.pipeline.makeDecoder = decoder.lender();

    const auto opened = answer(box, "open");
    ASSERT_TRUE(errors(opened).empty()) << errors(opened).front();
    ASSERT_TRUE(sensor(box).isOpen());

    std::vector<Event> events;
    std::vector<std::string> problems;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (colourMatrix(events) == nullptr && std::chrono::steady_clock::now() < until) {
        camera.step(1);
        camera.drain();
        events = answer(box, "bang");
        for (const auto& e : errors(events))
            problems.push_back(e);
        std::this_thread::yield();
    }
    const kxhost::MatrixSnapshot* colour = colourMatrix(events);
    ASSERT_NE(colour, nullptr) << (problems.empty() ? "no colour matrix" : problems.front());
    EXPECT_TRUE(problems.empty()) << problems.front();

    EXPECT_GT(decoder.bgraCalls.load(), 0);
    EXPECT_EQ(decoder.yuy2Calls.load(), 0);
    ASSERT_EQ(colour->info.dim[0], 4);
    ASSERT_EQ(colour->info.dim[1], 2);
    ASSERT_EQ(colour->info.planecount, 3);
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 4; ++x)
            EXPECT_EQ((std::vector<int>{cell(*colour, x, y, 0), cell(*colour, x, y, 1), cell(*colour, x, y, 2)}),
                      (std::vector<int>{200, 100, 30}))
                << x << "," << y;

    EXPECT_TRUE(errors(answer(box, "close")).empty());
}

} // namespace
