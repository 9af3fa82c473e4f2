// A kx.oriel box with skeletons on, on a simulated camera in step mode, with the stand-in
// pose network as its model: banged until its players' skeleton messages arrive, banged
// more slowly than its sets finish while people come and go, with the hardware decoder
// chosen, the network's input decoded through it, and with a model of the patch's own
// beside, banged again by the patch in answer to a skeleton message.
#include "media/FakeDecoder.h"
#include "tests/tracking/TrackingBox.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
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

// The time a bang's first /timestamp message carries; none without one.
std::optional<t_atom_long> timestampOf(const std::vector<Event>& events)
{
    for (const auto& e : events)
        if (e.kind == EventKind::outlet && e.selector == "/timestamp" && !e.atoms.empty())
            return atom_getlong(&e.atoms[0]);
    return std::nullopt;
}

// A patch that answers a skeleton message with a bang, which takes a newer set while the
// first bang is still sending its own: that one still goes out whole, its dictionary and its
// matrices those of the set whose skeletons went first, never the newer set's.
TEST_F(BodyTrackingBox, ABangInAnswerToASkeletonMessageSendsItsOwnSetWhole)
{
    constexpr int messageOut = 4;
    constexpr int colourOut = 1;
    auto camera = addCamera();
    kxhost::Box box = host->newBox(boxText(std::string("@timestamp 1 @mlmodel ") + KX_TEST_MODELS +
                                           "/colour_patch.onnx @mlinput color rgb resize 4 3 float32 nchw"));
    ASSERT_TRUE(box);
    sensor(box).oak.startupWatchPeriod = 30ms;
    recorder().setMatrixCopy(kxhost::MatrixCopy::none);
    const auto opened = answer(box, "open");
    ASSERT_TRUE(errors(opened).empty()) << errors(opened).front();

    // The first skeleton message of a bang is answered with bangs, the camera stepped before
    // each, until one of them sends a newer set.
    bool answering = false;
    bool newerSent = false;
    box.connect(messageOut, [&](const Event& e) {
        if (answering || newerSent || e.selector != "/timestamp" || e.atoms.empty())
            return;
        answering = true;
        const t_atom_long outer = atom_getlong(&e.atoms[0]);
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!newerSent && std::chrono::steady_clock::now() < until) {
            camera.step(1);
            camera.drain();
            const auto inner = timestampOf(answer(box, "bang"));
            newerSent = inner.has_value() && *inner != outer;
        }
        answering = false;
    });
    std::vector<Event> events;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!newerSent && std::chrono::steady_clock::now() < until) {
        camera.step(1);
        camera.drain();
        events = answer(box, "bang");
    }
    box.connect(messageOut, {});
    ASSERT_TRUE(newerSent) << "no bang in answer took a newer set";
    EXPECT_TRUE(faultsOf(events).empty()) << firstOf(faultsOf(events));

    // The answer's bangs went out inside the first one, between its time and the rest of it:
    // the last dictionary and colour matrix are the first bang's, those before them the last
    // answer's.
    std::vector<const Event*> dictionaries;
    std::vector<const Event*> colours;
    for (const auto& e : events) {
        if (e.kind != EventKind::outlet)
            continue;
        if (e.selector == "dictionary")
            dictionaries.push_back(&e);
        if (e.selector == "jit_matrix" && e.outlet == colourOut)
            colours.push_back(&e);
    }
    ASSERT_GE(dictionaries.size(), 2u);
    ASSERT_GE(colours.size(), 2u);
    const Event& own = *dictionaries.back();
    const Event& newer = *dictionaries[dictionaries.size() - 2];
    ASSERT_EQ(own.atoms.size(), 1u);
    ASSERT_EQ(newer.atoms.size(), 1u);
    EXPECT_NE(atom_getsym(&own.atoms[0]), atom_getsym(&newer.atoms[0])) << "the newer set's dictionary went out again";
    EXPECT_TRUE(own.dictionaryJson.has_value()) << "the first bang's dictionary was freed before it was sent";
    const t_atom_long outerTime = *timestampOf(events);
    ASSERT_EQ(colours.back()->atoms.size(), 2u);
    EXPECT_EQ(atom_getlong(&colours.back()->atoms[1]), outerTime) << "the first bang's colour is its own set's";
    EXPECT_NE(atom_getlong(&colours[colours.size() - 2]->atoms[1]), outerTime);

    EXPECT_TRUE(errors(answer(box, "close")).empty());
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
