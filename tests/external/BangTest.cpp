// What a bang sends, from open to close through the host on simulated cameras in step mode:
// the newest results, last outlet first, what they show and when they were taken, the last
// set again when nothing newer came, from two threads at once, and to a patch that answers
// from an outlet. The class is this binary's own instrumented code, so AddressSanitizer
// checks all of it.
#include "OpenBangFixture.h"
#include "platform/max/Threads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kx::test::OpenBang;
using kxhost::Event;
using enum kx::test::Outlet;

// The pixels of each matrix as they left the box: the output's frame itself, never a copy.
void expectLentFrames(MaxDepthSensor& object, const std::vector<const Event*>& sent)
{
    for (const Event* e : sent) {
        const auto& output = object.outputs().at(static_cast<std::size_t>(e->outlet));
        ASSERT_TRUE(e->matrix.has_value());
        EXPECT_EQ(e->matrix->data, output.frame().image.getMat(cv::ACCESS_READ).data) << e->line;
    }
}

// Each row opens one box and bangs until its matrices come: the outlets, last matrix first,
// their shapes and types, a time stamp with @timestamp and no copied pixels.
TEST_F(OpenBang, BangSendsTheNewestResultsFromTheLastOutletToTheFirst)
{
    struct Row {
        const char* arguments;
        std::vector<int> outlets;
        // Per outlet in that order: "WxH planes=P type=T".
        std::vector<std::string> shapes;
        bool timestamp;
    };
    const std::vector<Row> rows{
        {"gldepth @depthmap 1 @colormap rgb @irmap 1 @pointcloud 1 @type float32 @distmeter 0 @timestamp 1",
         {pointcloudOut, irOut, colorOut, depthOut},
         {"640x400 planes=3 type=float32", "640x400 planes=1 type=long", "1920x1080 planes=3 type=char",
          "640x400 planes=1 type=float32"},
         true},
        {"@depthmap 1 @colormap argb @colormapres 1280x720 @irmap 1 @irtype char",
         {irOut, colorOut, depthOut},
         {"640x400 planes=1 type=char", "1280x720 planes=4 type=char", "640x400 planes=1 type=long"},
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments);
        auto camera = addCamera();
        auto box = newBox(row.arguments);
        ASSERT_TRUE(box);
        EXPECT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});

        const auto events = bangUntilMatrices(box, camera);
        const auto sent = matrices(events);
        EXPECT_EQ(matrixOutlets(events), row.outlets);
        ASSERT_EQ(sent.size(), row.shapes.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const auto& m = *sent[i]->matrix;
            const char* type = m.info.type ? m.info.type->s_name : "?";
            EXPECT_EQ(std::to_string(m.info.dim[0]) + "x" + std::to_string(m.info.dim[1]) +
                          " planes=" + std::to_string(m.info.planecount) + " type=" + type,
                      row.shapes[i])
                << sent[i]->line;
            ASSERT_EQ(sent[i]->atoms.size(), row.timestamp ? 2u : 1u) << sent[i]->line;
            if (row.timestamp) {
                EXPECT_EQ(sent[i]->atoms[1].a_type, A_LONG) << sent[i]->line;
            }
        }
        expectLentFrames(sensor(box), sent);
        EXPECT_TRUE(errors(events).empty());
        EXPECT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
        box.free();
        daisim::registry().clear();
    }
}

// What the happy path's pictures show of the test room: the back wall 3 m away in depth, the
// red sphere and the green cube in colour.
TEST_F(OpenBang, TheMatricesShowTheScene)
{
    auto camera = addCamera();
    auto box = newBox("gldepth @depthmap 1 @colormap rgb @pointcloud 1 @type float32 @distmeter 0");
    ASSERT_TRUE(box);
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    const auto events = bangUntilMatrices(box, camera);
    const auto sent = matrices(events);
    ASSERT_EQ(matrixOutlets(events), (std::vector<int>{pointcloudOut, colorOut, depthOut}));

    const auto& depth = *sent[2]->matrix;
    ASSERT_FALSE(depth.bytes.empty());
    // The wall above the sphere and the cube, near the top of the picture.
    for (long y = 30; y < 40; ++y)
        for (long x = 310; x < 330; ++x)
            ASSERT_EQ(cell<float>(depth, x, y), 3000.0f) << x << "," << y;

    const auto& color = *sent[1]->matrix;
    ASSERT_FALSE(color.bytes.empty());
    long red = 0;
    long green = 0;
    for (long y = 0; y < color.info.dim[1]; y += 4) {
        for (long x = 0; x < color.info.dim[0]; x += 4) {
            const int r = cell<std::uint8_t>(color, x, y, 0);
            const int g = cell<std::uint8_t>(color, x, y, 1);
            const int b = cell<std::uint8_t>(color, x, y, 2);
            red += r > 120 && g < r / 2 && b < r / 2 ? 1 : 0;
            green += g > 80 && r < g / 2 && b < g / 2 ? 1 : 0;
        }
    }
    // Sampled every fourth pixel both ways: the sphere covers some 190000 pixels.
    EXPECT_GT(red, 5000);
    EXPECT_GT(green, 1000);

    // The point cloud has points at the wall's distance.
    const auto& cloud = *sent[0]->matrix;
    ASSERT_FALSE(cloud.bytes.empty());
    EXPECT_NEAR(cell<float>(cloud, 320, 35, 2), 3000.0f, 1.0f);
}

// No new result: the same matrices again; nothing with @unique; a warning with @verbose.
TEST_F(OpenBang, WithoutANewResultTheLastSetIsSentAgain)
{
    auto camera = addCamera();
    auto box = newBox("@depthmap 1 @irmap 1 @irtype char @verbose 1");
    ASSERT_TRUE(box);
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    bangUntilMatrices(box, camera);
    // Without new ticks the pipeline may still owe a set or two; whatever the bang before it
    // sent, a bang that finds nothing new sends exactly that again.
    auto unavailable = [](const std::vector<Event>& events) {
        return count(posts(events, kxhost::PostLevel::warn), "Data unavailable for request");
    };
    std::vector<Event> before = answer(box, "bang");
    std::vector<Event> again;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        again = answer(box, "bang");
        if (unavailable(again) > 0)
            break;
        before = std::move(again);
        std::this_thread::yield();
    }
    ASSERT_EQ(unavailable(again), 1u);
    EXPECT_EQ(matrixOutlets(again), (std::vector<int>{irOut, depthOut}));
    ASSERT_EQ(matrices(before).size(), 2u);
    ASSERT_EQ(matrices(again).size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(matrices(again)[i]->line, matrices(before)[i]->line);
        EXPECT_EQ(matrices(again)[i]->matrix->data, matrices(before)[i]->matrix->data);
    }

    // With @unique a bang that finds nothing new sends nothing (a set still owed may come first).
    ASSERT_EQ(box.setText("unique", "1"), 0);
    std::vector<Event> unique;
    const auto uniqueUntil = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < uniqueUntil) {
        unique = answer(box, "bang");
        if (unavailable(unique) > 0)
            break;
        std::this_thread::yield();
    }
    EXPECT_EQ(unavailable(unique), 1u);
    EXPECT_TRUE(matrices(unique).empty());
    // A new tick is sent all the same.
    EXPECT_EQ(matrixOutlets(bangUntilMatrices(box, camera)), (std::vector<int>{irOut, depthOut}));
}

// With @timestamp each matrix carries the capture time of its own frame: the colour camera's
// runs its phase after the mono cameras', whose time the depth, the infrared and the point
// cloud share.
TEST_F(OpenBang, EachMatrixCarriesItsOwnFramesTime)
{
    struct Row {
        std::chrono::milliseconds colorPhase;
        t_atom_long colorAfterDepthUs;
    };
    const std::vector<Row> rows{{3ms, 3000}, {0ms, 0}, {5ms, 5000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.colorPhase.count()) + " ms");
        auto camera = addCamera("oakdpro", kx::test::cameraId, "1.3",
                                [&](daisim::DeviceSpec& s) { s.colorPhase = row.colorPhase; });
        auto box = newBox("gldepth @depthmap 1 @colormap rgb @irmap 1 @pointcloud 1 @timestamp 1");
        ASSERT_TRUE(box);
        ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
        const auto events = bangUntilMatrices(box, camera);
        std::map<int, t_atom_long> times;
        for (const Event* e : matrices(events)) {
            ASSERT_EQ(e->atoms.size(), 2u) << e->line;
            ASSERT_EQ(e->atoms[1].a_type, A_LONG) << e->line;
            times[e->outlet] = e->atoms[1].a_w.w_long;
        }
        ASSERT_EQ(times.size(), 4u);
        EXPECT_EQ(times[irOut], times[depthOut]);
        EXPECT_EQ(times[pointcloudOut], times[depthOut]);
        EXPECT_EQ(times[colorOut] - times[depthOut], row.colorAfterDepthUs);
        EXPECT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
        box.free();
        daisim::registry().clear();
    }
}

// The set a bang sent last is kept through close and the next open: until that open's first
// result replaces it, a bang sends it again, or nothing with @unique.
TEST_F(OpenBang, TheLastSetOutlivesCloseUntilTheNextOpensFirstResult)
{
    struct Row {
        const char* arguments;
        bool sentAgain;
    };
    const std::vector<Row> rows{
        {"@depthmap 1 @irmap 1 @irtype char", true},
        {"@depthmap 1 @irmap 1 @irtype char @unique 1", false},
    };
    const auto pixels = [](const std::vector<Event>& events) {
        std::vector<const void*> data;
        for (const Event* e : matrices(events))
            data.push_back(e->matrix ? e->matrix->data : nullptr);
        return data;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments);
        auto camera = addCamera();
        auto box = newBox(row.arguments);
        ASSERT_TRUE(box);
        ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
        const auto first = bangUntilMatrices(box, camera);
        ASSERT_EQ(matrixOutlets(first), (std::vector<int>{irOut, depthOut}));
        ASSERT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
        EXPECT_TRUE(matrices(answer(box, "bang")).empty()) << "a closed box sends nothing";

        ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
        // The camera has made nothing since it opened again.
        const auto again = answer(box, "bang");
        if (row.sentAgain) {
            EXPECT_EQ(matrixOutlets(again), (std::vector<int>{irOut, depthOut}));
            EXPECT_EQ(pixels(again), pixels(first));
        } else {
            EXPECT_TRUE(matrices(again).empty());
        }
        const auto fresh = bangUntil(box, camera, [&](const std::vector<Event>& events) {
            return !matrices(events).empty() && pixels(events) != pixels(first);
        });
        EXPECT_EQ(matrixOutlets(fresh), (std::vector<int>{irOut, depthOut}));
        EXPECT_TRUE(errors(fresh).empty());
        EXPECT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
        box.free();
        daisim::registry().clear();
    }
}

// The main and the scheduler thread bang at once: each bang's matrices leave together, in
// outlet order, under the box's output lock.
TEST_F(OpenBang, BangsFromTwoThreadsSendWholeSets)
{
    auto camera = addCamera();
    auto box = newBox("@depthmap 1 @irmap 1 @irtype char");
    ASSERT_TRUE(box);
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    bangUntilMatrices(box, camera);
    const std::uint64_t from = recorder().lastSequence();
    constexpr int bangs = 200;
    std::thread scheduler([&] {
        kxhost::ThreadNameScope name("scheduler");
        for (int i = 0; i < bangs; ++i)
            box.send("bang");
    });
    for (int i = 0; i < bangs; ++i) {
        if (i % 10 == 0) {
            camera.step(1);
            camera.drain();
        }
        box.send("bang");
    }
    scheduler.join();

    const auto events = recorder().eventsSince(from);
    std::vector<const Event*> sent = matrices(events);
    EXPECT_TRUE(errors(events).empty());
    // Without @unique every bang sends the last set: two matrices each.
    ASSERT_EQ(sent.size(), 2u * 2u * bangs);
    for (std::size_t i = 0; i < sent.size(); i += 2) {
        EXPECT_EQ(sent[i]->outlet, irOut);
        EXPECT_EQ(sent[i + 1]->outlet, depthOut);
        EXPECT_EQ(sent[i]->thread, sent[i + 1]->thread);
        EXPECT_EQ(sent[i + 1]->sequence, sent[i]->sequence + 1);
    }
    EXPECT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
}

// A patch that answers a matrix by closing or opening the box again, during the bang that
// sent it.
TEST_F(OpenBang, APatchMayCloseOrOpenTheBoxFromAnOutlet)
{
    struct Row {
        const char* message;
        int outlet;
        std::vector<int> outlets; // the matrices that bang sends
        bool openAfter;
    };
    const std::vector<Row> rows{
        {"close", depthOut, {colorOut, depthOut}, false},
        {"close", colorOut, {colorOut, depthOut}, false},
        // The answer's open starts a new session: the records hold no frame until its first
        // result, so the rest of this bang sends nothing.
        {"open", colorOut, {colorOut}, true},
        {"bang", colorOut, {colorOut, depthOut}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.message) + " from outlet " + std::to_string(row.outlet));
        auto camera = addCamera();
        auto box = newBox("@depthmap 1 @colormap argb @colormapres 1280x720");
        ASSERT_TRUE(box);
        ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
        bool answered = false;
        if (std::string(row.message) == "open") {
            // Open while open answers 1 and changes nothing; close first, then open.
            box.connect(row.outlet, [&](const Event&) {
                if (std::exchange(answered, true))
                    return;
                box.sendText("close");
                box.sendText("open");
            });
        } else {
            box.connect(row.outlet, [&](const Event&) {
                if (!std::exchange(answered, true))
                    box.sendText(row.message);
            });
        }
        const auto events = bangUntilMatrices(box, camera);
        EXPECT_TRUE(answered);
        box.connect(row.outlet, {});
        const auto outlets = matrixOutlets(events);
        // A bang sent from the outlet sends its own matrices inside this one's.
        if (std::string(row.message) != "bang") {
            EXPECT_EQ(outlets, row.outlets);
        }
        EXPECT_EQ(sensor(box).isOpen(), row.openAfter);
        EXPECT_EQ(camera.isOpen(), row.openAfter);
        if (row.openAfter) {
            EXPECT_FALSE(matrices(bangUntilMatrices(box, camera)).empty());
        }
        box.free();
        daisim::registry().clear();
    }
}

} // namespace
