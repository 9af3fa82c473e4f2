// kx.oriel from open to close through the host, on simulated cameras in step mode: what a
// bang sends, what open and close answer and refuse, and what a patch may do in between.
// The class is this binary's own instrumented code, so AddressSanitizer checks all of it.
#include "OwnClassHost.h"
#include "external/MaxDepthSensor.h"
#include "pipeline_oneapi_tbb.h"
#include "external/ModuleStartup.h"
#include "max/TensorDictionary.h"
#include "media/FakeDecoder.h"
#include "media/OclContexts.h"
#include "platform/max/Host.h"
#include "platform/max/Threads.h"
#include "sensor/DepthaiEnvironment.h"
#include "sensor/StartupFixture.h"
#include "support/PipeWatchdog.h"
#include "support/TempFolder.h"
#include "support/TestClock.h"
#include "utility/RuntimeLibraries.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kxhost::Event;
using kxhost::EventKind;

// The matrix outlets, from the left.
enum Outlet { depthOut = 0, colorOut, irOut, playerOut, pointcloudOut };

const std::string secondId = "0000000000000000B2";

class OpenBang : public kx::test::SimRegistry {
protected:
    static void SetUpTestSuite()
    {
        kx::Sensor::initDepthaiEnvironment();
        host = kx::test::registerOwnClass();
        ASSERT_TRUE(host);
    }

    OpenBang() { kx::moduleDisabled = false; }
    ~OpenBang() override { kx::moduleDisabled = false; }

    static kxhost::Recorder& recorder() { return kxhost::recorder(); }
    static MaxDepthSensor& sensor(const kxhost::Box& box) { return kx::test::sensorOf(box); }

    // A camera in step mode whose profile is already in the per-user folder, as the first
    // open of a camera that answers its probe leaves it.
    static daisim::DeviceHandle addCamera(const std::string& preset = "oakdpro",
                                          const std::string& mxid = kx::test::cameraId,
                                          const std::string& name = "1.3",
                                          const std::function<void(daisim::DeviceSpec&)>& change = {})
    {
        kx::test::storePresetProfile(preset, mxid);
        auto s = spec(mxid, name, preset);
        if (change)
            change(s);
        return daisim::registry().add(s);
    }

    // A box whose camera start watches the device's log only briefly.
    static kxhost::Box newBox(const std::string& arguments)
    {
        kxhost::Box box = host->newBox("kx.oriel " + arguments);
        EXPECT_TRUE(box) << arguments;
        if (box)
            sensor(box).oak.startupWatchPeriod = 30ms;
        return box;
    }

    // What the box did in answer to one message.
    static std::vector<Event> answer(kxhost::Box& box, const std::string& message)
    {
        const std::uint64_t from = recorder().lastSequence();
        box.sendText(message);
        return recorder().eventsSince(from);
    }

    // One tick of the camera, delivered, then one bang.
    static std::vector<Event> stepAndBang(kxhost::Box& box, daisim::DeviceHandle& camera)
    {
        if (camera.isOpen()) {
            camera.step(1);
            camera.drain();
        }
        return answer(box, "bang");
    }

    // Steps and bangs until a bang's events satisfy `done`, within a deadline: that bang's events.
    static std::vector<Event> bangUntil(kxhost::Box& box, daisim::DeviceHandle& camera,
                                        const std::function<bool(const std::vector<Event>&)>& done)
    {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            auto events = stepAndBang(box, camera);
            if (done(events))
                return events;
            std::this_thread::yield();
        }
        ADD_FAILURE() << "no bang did it before the deadline";
        return {};
    }
    static std::vector<Event> bangUntilMatrices(kxhost::Box& box, daisim::DeviceHandle& camera)
    {
        return bangUntil(box, camera, [](const std::vector<Event>& events) { return !matrices(events).empty(); });
    }

    static std::vector<const Event*> matrices(const std::vector<Event>& events)
    {
        std::vector<const Event*> found;
        for (const auto& e : events)
            if (e.kind == EventKind::outlet && e.selector == "jit_matrix")
                found.push_back(&e);
        return found;
    }
    static std::vector<int> matrixOutlets(const std::vector<Event>& events)
    {
        std::vector<int> outlets;
        for (const Event* e : matrices(events))
            outlets.push_back(e->outlet);
        return outlets;
    }
    static std::vector<std::string> lines(const std::vector<Event>& events, EventKind kind, int outlet = -1)
    {
        std::vector<std::string> found;
        for (const auto& e : events)
            if (e.kind == kind && (outlet < 0 || e.outlet == outlet))
                found.push_back(kind == EventKind::post ? e.text : e.line);
        return found;
    }
    static std::vector<std::string> posts(const std::vector<Event>& events, kxhost::PostLevel level)
    {
        std::vector<std::string> found;
        for (const auto& e : events)
            if (e.kind == EventKind::post && e.level == level)
                found.push_back(e.text);
        return found;
    }
    static std::vector<std::string> errors(const std::vector<Event>& events)
    {
        return posts(events, kxhost::PostLevel::error);
    }
    // The replies on the dump outlet, as the runner prints them without the outlet.
    static std::vector<std::string> replies(const std::vector<Event>& events)
    {
        static const std::vector<std::string> selectors{"open", "read", "close", "usbidlist", "ports"};
        std::vector<std::string> found;
        for (const auto& e : events)
            if (e.kind == EventKind::outlet &&
                std::find(selectors.begin(), selectors.end(), e.selector) != selectors.end())
                found.push_back(e.line.substr(e.line.find(' ') + 1));
        return found;
    }
    static std::string reply(const std::string& text) { return text; }

    static std::size_t count(const std::vector<std::string>& texts, const std::string& part)
    {
        return static_cast<std::size_t>(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.find(part) != std::string::npos;
        }));
    }

    static std::string attribute(const kxhost::Box& box, const char* name)
    {
        const auto got = box.get(name);
        if (!got || got->empty())
            return "<none>";
        const t_atom& a = got->front();
        if (a.a_type == A_SYM)
            return a.a_w.w_sym->s_name;
        if (a.a_type == A_LONG)
            return std::to_string(a.a_w.w_long);
        return std::to_string(a.a_w.w_float);
    }

    template <class T>
    static T cell(const kxhost::MatrixSnapshot& m, long x, long y, long plane = 0)
    {
        const long planes = m.info.planecount;
        const std::size_t offset = (static_cast<std::size_t>(y * m.info.dim[0] + x) * planes + plane) * sizeof(T);
        T value{};
        std::memcpy(&value, m.bytes.data() + offset, sizeof(T));
        return value;
    }

    static inline kxhost::Host* host = nullptr;
    kx::test::TempFolder home_;
    kx::test::ScopedEnv dataHome_{"XDG_DATA_HOME", home_.path().string()};
    kx::test::ScopedEnv cacheHome_{"XDG_CACHE_HOME", home_.path().string()};
};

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

// A close that fails is reported, whether the close message or freeing the box closes the
// sensor, and the camera is stopped all the same. Closing fails here because the object's
// OpenCL entry is gone before it.
TEST_F(OpenBang, AFailedCloseIsReported)
{
    struct Row {
        const char* how;
        std::function<std::vector<Event>(kxhost::Box&)> close;
        std::vector<std::string> replies;
    };
    const std::vector<Row> rows{
        {"close", [](kxhost::Box& box) { return answer(box, "close"); }, {reply("close 1")}},
        {"freeing the box",
         [](kxhost::Box& box) {
             const std::uint64_t from = recorder().lastSequence();
             box.free();
             return recorder().eventsSince(from);
         },
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        auto camera = addCamera();
        auto box = newBox("@depthmap 1");
        ASSERT_TRUE(box);
        ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
        kx::media::ocl_registry_remove(sensor(box).openclEntry.key());
        const auto events = row.close(box);
        EXPECT_EQ(count(errors(events), "Error closing sensor; kx.oriel is unstable"), 1u);
        EXPECT_EQ(replies(events), row.replies);
        EXPECT_FALSE(camera.isOpen());
        if (box)
            box.free();
        daisim::registry().clear();
    }
}

// A corrupt frame kills the pipeline: one report, then every bang says so; close and open
// bring the stream back.
TEST_F(OpenBang, ADeadPipelineIsReportedOnceAndReopeningRecovers)
{
    // The colour stage's own failure: its decoder fails, whatever the frame.
    auto camera = addCamera("oakdpro", kx::test::cameraId, "1.3",
                            [](daisim::DeviceSpec& s) { s.colorEncoding = daisim::ColorEncoding::Jpeg; });
    kx::test::FakeDecoder decoder;
    auto box = newBox("@depthmap 1 @colormap rgb @transcoder intelmedia");
    ASSERT_TRUE(box);
    sensor(box).settings.pipeline.makeDecoder = decoder.lender();
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    bangUntilMatrices(box, camera);

    const std::uint64_t from = recorder().lastSequence();
    decoder.failing = true;
    bangUntil(box, camera, [](const std::vector<Event>& events) {
        return count(errors(events), "Internal error pipeline dead") > 0;
    });
    decoder.failing = false;
    for (int i = 0; i < 3; ++i) {
        const auto events = stepAndBang(box, camera);
        EXPECT_EQ(errors(events), std::vector<std::string>{"Internal error pipeline dead"});
        EXPECT_TRUE(matrices(events).empty());
    }
    const auto all = recorder().eventsSince(from);
    EXPECT_EQ(count(errors(all), "Exception: "), 1u);
    EXPECT_EQ(count(errors(all), "decoder failed"), 1u);
    EXPECT_TRUE(posts(all, kxhost::PostLevel::warn).empty()) << "no frame of the camera's was malformed";

    EXPECT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
    EXPECT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    const auto events = bangUntilMatrices(box, camera);
    EXPECT_EQ(matrixOutlets(events), (std::vector<int>{colorOut, depthOut}));
    EXPECT_TRUE(errors(events).empty());
}

// The tick a set was made at, from the tag the camera writes into row 0 of its pictures: the
// infrared matrix carries the camera's 8-bit picture unchanged.
std::uint64_t tickOf(const Event& matrix)
{
    std::uint64_t tick = 0;
    for (int i = 0; i < 16; ++i)
        tick = (tick << 4) | ((static_cast<unsigned>(matrix.matrix->bytes.at(i)) + 8) / 17);
    return tick;
}

// Corrupts the camera's frames on the stream from the next tick until the box's pipeline has
// given up a set for it, then steps and bangs until the box sends a set made after them:
// every event meanwhile. Checks that no set of the corrupt ticks was sent.
std::vector<Event> corruptAndStreamOn(kxhost::Box& box, daisim::DeviceHandle& camera, const std::string& stream,
                                      daisim::FrameFault::Kind kind)
{
    const auto givenUp = [&] { return kx::test::sensorOf(box).pipeline->setsGivenUp(); };
    const std::uint64_t before = givenUp();
    const std::uint64_t first = camera.nextTick().value();
    camera.updateFaults([&](daisim::Faults& f) { f.frames = {{stream, kind, static_cast<std::int64_t>(first), {}}}; });
    std::optional<std::uint64_t> end;
    std::vector<Event> events;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        const std::uint64_t from = kxhost::recorder().lastSequence();
        camera.step(1);
        camera.drain();
        box.sendText("bang");
        if (!end && givenUp() > before) {
            // Sets already admitted are still on their way; every tick from here on is good.
            camera.setFaults({});
            end = camera.nextTick().value();
        }
        // Read as they come: the recorder keeps the pixels of the latest matrices only.
        const auto bang = kxhost::recorder().eventsSince(from);
        events.insert(events.end(), bang.begin(), bang.end());
        bool after = false;
        for (const auto& e : bang) {
            if (e.kind == EventKind::post && e.level == kxhost::PostLevel::error) {
                ADD_FAILURE() << "the box said: " << e.text;
                return events;
            }
            if (e.kind != EventKind::outlet || e.selector != "jit_matrix" || e.outlet != irOut)
                continue;
            const std::uint64_t tick = tickOf(e);
            EXPECT_FALSE(tick >= first && (!end || tick < *end)) << "the set of a corrupt tick was sent";
            after = after || (end && tick >= *end);
        }
        if (after)
            return events;
        std::this_thread::yield();
    }
    ADD_FAILURE() << "no set after the corrupt frames before the deadline";
    return events;
}

const std::string taggedBox = "@depthmap 1 @colormap rgb @irmap 1 @irtype char";

// A corrupt frame, of each kind the camera's link makes, on each stream: the box says so
// once, naming the stream and the fault, gives up that frame's set and sends the next good
// set on a later bang; nothing is said as an error, the pipeline stays alive.
TEST_F(OpenBang, ACorruptFrameCostsItsSetAlone)
{
    using Kind = daisim::FrameFault::Kind;
    const std::string size = "device image does not have size needed to satisfy OpenCV; ";
    const std::string noSize = "ImgFrame metadata not valid (width or height <= 0)";
    struct Row {
        const char* stream;
        Kind kind;
        std::string warning;
    };
    const Row rows[] = {
        {"depth", Kind::ZeroWidth, "Malformed depth frame: " + noSize},
        {"depth", Kind::OneByteShort, "Malformed depth frame: " + size + "expected 512000, actual 511999"},
        {"depth", Kind::Bitstream, "Malformed depth frame: device image of type BITSTREAM is not RAW16 depth"},
        {"color", Kind::ZeroWidth, "Malformed color frame: " + noSize},
        {"color", Kind::OneByteShort, "Malformed color frame: " + size + "expected 3110400, actual 3110399"},
        {"color", Kind::Bitstream, "Malformed color frame: device image of type BITSTREAM has no known pixel format"},
        {"rectifiedRight", Kind::ZeroWidth, "Malformed infrared frame: " + noSize},
        {"rectifiedRight", Kind::OneByteShort, "Malformed infrared frame: " + size + "expected 256000, actual 255999"},
        {"rectifiedRight", Kind::Bitstream,
         "Malformed infrared frame: device image of type BITSTREAM has no known pixel format"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.warning);
        auto camera = addCamera("oakdpro", kx::test::cameraId, "1.3", [](daisim::DeviceSpec& s) { s.frameTag = true; });
        auto box = newBox(taggedBox);
        ASSERT_TRUE(box);
        ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
        bangUntilMatrices(box, camera);

        const auto events = corruptAndStreamOn(box, camera, row.stream, row.kind);
        EXPECT_EQ(posts(events, kxhost::PostLevel::warn), std::vector<std::string>{row.warning + "\n"});
        EXPECT_TRUE(errors(events).empty());
        box.free();
        daisim::registry().clear();
    }
}

// The warning comes once per stream and open, however often the stream's frames are corrupt;
// each open says it again.
TEST_F(OpenBang, ACorruptStreamIsSaidOncePerOpen)
{
    using Kind = daisim::FrameFault::Kind;
    auto camera = addCamera("oakdpro", kx::test::cameraId, "1.3", [](daisim::DeviceSpec& s) { s.frameTag = true; });
    auto box = newBox(taggedBox);
    ASSERT_TRUE(box);
    const std::string depth = "Malformed depth frame: device image of type BITSTREAM is not RAW16 depth\n";
    const std::string color = "Malformed color frame: device image of type BITSTREAM has no known pixel format\n";
    for (int open = 0; open < 2; ++open) {
        SCOPED_TRACE(open);
        ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
        bangUntilMatrices(box, camera);
        std::vector<std::string> warned;
        for (const char* stream : {"depth", "color", "depth"}) {
            const auto events = corruptAndStreamOn(box, camera, stream, Kind::Bitstream);
            const auto said = posts(events, kxhost::PostLevel::warn);
            warned.insert(warned.end(), said.begin(), said.end());
            EXPECT_TRUE(errors(events).empty());
        }
        EXPECT_EQ(warned, (std::vector<std::string>{depth, color}));
        ASSERT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
    }
}

// An unplugged camera is said once per open, as an error naming it, however often the
// patch bangs; the bangs go on sending the last set, and closing and opening connect again.
TEST_F(OpenBang, AnUnpluggedCameraIsSaidOncePerOpen)
{
    auto camera = addCamera();
    auto box = newBox("@depthmap 1");
    ASSERT_TRUE(box);
    const std::string lost = "Sensor " + kx::test::cameraId + " is disconnected; close and open to connect again\n";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The camera comes back on the bus at once; the open that finds it again may follow it.
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (replies(answer(box, "open")) != std::vector<std::string>{reply("open 1")} &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ASSERT_TRUE(sensor(box).isOpen());
        bangUntilMatrices(box, camera);
        EXPECT_TRUE(errors(stepAndBang(box, camera)).empty()) << "nothing is said while it streams";

        camera.disconnect(0ms);
        const std::uint64_t from = recorder().lastSequence();
        for (int i = 0; i < 10; ++i) {
            const auto events = answer(box, "bang");
            EXPECT_EQ(matrixOutlets(events), std::vector<int>{depthOut}) << "bang " << i;
        }
        const auto events = recorder().eventsSince(from);
        EXPECT_EQ(errors(events), std::vector<std::string>{lost});
        EXPECT_TRUE(posts(events, kxhost::PostLevel::warn).empty());
        ASSERT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
    }
}

// The clock the box times silence by, moved by the tests along with the camera's ticks.
class SilentCamera : public OpenBang {
protected:
    static constexpr std::chrono::nanoseconds tickPeriod{1000000000 / 30};

    // A box for `arguments` that reads the test's clock.
    kxhost::Box newTimedBox(const std::string& arguments)
    {
        auto box = newBox(arguments);
        if (box)
            sensor(box).oak.clock = clock.function();
        return box;
    }

    // `ticks` ticks of the camera while the host's clock moves as far, delivered, then one
    // bang: that bang's events.
    std::vector<Event> tickAndBang(kxhost::Box& box, daisim::DeviceHandle& camera, int ticks = 1)
    {
        clock.advance(ticks * tickPeriod);
        camera.step(ticks);
        EXPECT_TRUE(camera.drain());
        return answer(box, "bang");
    }

    // The streams the started graph sends to the host.
    static std::vector<std::string> outputStreams(const daisim::DeviceHandle& camera)
    {
        std::vector<std::string> names;
        const nlohmann::json graph = camera.lastGraph();
        for (const auto& node : graph.at("nodes"))
            if (node.at("type") == "XLinkOut")
                names.push_back(node.at("properties").at("streamName").get<std::string>());
        return names;
    }

    static std::string warning(const std::string& text) { return "Sensor " + kx::test::cameraId + " " + text + "\n"; }

    kx::test::TestClock clock;
};

// A chosen stream that sends nothing for more than a second is warned of once, and again
// only after it came back and stopped again; nothing is said while every stream flows. The
// device reports on itself every five seconds (every 150 ticks), which nothing waits for.
TEST_F(SilentCamera, ASilentStreamIsWarnedOfOnceUntilItSendsAgain)
{
    const std::string silent = warning("has sent no depth frames for over a second");
    struct Row {
        const char* name;
        std::vector<daisim::FrameFault> faults;
        std::vector<std::string> warnings;
    };
    const std::vector<Row> rows{
        {"every stream flows", {}, {}},
        {"stopped, back, stopped for good",
         {{"depth", daisim::FrameFault::Kind::Drop, 40, 160}, {"depth", daisim::FrameFault::Kind::Drop, 400, std::nullopt}},
         {silent, silent}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto camera = addCamera();
        auto box = newTimedBox("@depthmap 1");
        ASSERT_TRUE(box);
        camera.updateFaults([&](daisim::Faults& f) { f.frames = row.faults; });
        ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
        const std::uint64_t from = recorder().lastSequence();
        while (camera.nextTick().value_or(0) < 700)
            tickAndBang(box, camera, 10);
        const auto events = recorder().eventsSince(from);
        EXPECT_EQ(posts(events, kxhost::PostLevel::warn), row.warnings);
        EXPECT_TRUE(errors(events).empty());
        EXPECT_FALSE(matrices(events).empty());
        box.free();
        daisim::registry().clear();
    }
}

// One stream of several stops: the Sync holds back every set, but the warning names that
// stream alone, a second after its last frame by the host's clock, long before the
// device's next report on itself.
TEST_F(SilentCamera, AStreamThatStopsAmongSeveralIsNamedAloneWithinASecond)
{
    auto camera = addCamera();
    auto box = newTimedBox("@depthmap 1 @colormap argb @irmap 1");
    ASSERT_TRUE(box);
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    while (matrices(tickAndBang(box, camera)).empty())
        ASSERT_LT(camera.nextTick().value_or(0), 60) << "no set came";
    const std::int64_t stop = *camera.nextTick() + 5;
    ASSERT_LT(stop + 45, 150) << "the device's next report comes after the window";
    camera.updateFaults([&](daisim::Faults& f) {
        f.frames.push_back({"color", daisim::FrameFault::Kind::Drop, stop, std::nullopt});
    });
    std::vector<std::pair<std::int64_t, std::string>> said;
    while (*camera.nextTick() < stop + 45) {
        const auto events = tickAndBang(box, camera);
        for (const auto& text : posts(events, kxhost::PostLevel::warn))
            said.emplace_back(*camera.nextTick() - 1, text);
        EXPECT_TRUE(errors(events).empty());
    }
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].second, warning("has sent no color frames for over a second"));
    // Colour's last frame came at tick stop - 1 (3 ms late): more than a second later is tick
    // stop + 30; a few ticks more is still about a second.
    EXPECT_GE(said[0].first, stop + 29);
    EXPECT_LE(said[0].first, stop + 33);
}

// A camera that sends nothing at all, link up (every stream it sends on stalled): its
// streams are said after a second, the camera after six, each once however long it lasts,
// and again only after it sent again and fell silent again.
TEST_F(SilentCamera, ACameraThatSendsNothingIsWarnedOfOnceUntilItSendsAgain)
{
    auto camera = addCamera();
    auto box = newTimedBox("@depthmap 1 @colormap argb");
    ASSERT_TRUE(box);
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    while (matrices(tickAndBang(box, camera)).empty())
        ASSERT_LT(camera.nextTick().value_or(0), 60) << "no set came";
    const auto streams = outputStreams(camera);
    for (const char* stream : {"sync", "sysinfo"})
        ASSERT_NE(std::find(streams.begin(), streams.end(), stream), streams.end()) << stream;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::int64_t from = *camera.nextTick();
        const auto start = clock.now();
        camera.updateFaults([&](daisim::Faults& f) {
            for (const auto& stream : streams)
                f.stalls.push_back({stream, from, 9s});
        });
        // Silent for nine seconds on both clocks, then two more seconds of streaming.
        std::vector<std::pair<std::chrono::nanoseconds, std::string>> said;
        std::size_t matricesAfter = 0;
        while (clock.now() - start < 11s) {
            const auto events = tickAndBang(box, camera, 3);
            for (const auto& text : posts(events, kxhost::PostLevel::warn))
                said.emplace_back(clock.now() - start, text);
            EXPECT_TRUE(errors(events).empty());
            if (clock.now() - start > 9s + 100ms)
                matricesAfter += matrices(events).size();
        }
        ASSERT_EQ(said.size(), 2u);
        EXPECT_EQ(said[0].second, warning("has sent no depth, color frames for over a second"));
        // The last frames came as the stall began, a tick's phase before its first tick.
        EXPECT_GT(said[0].first, 900ms);
        EXPECT_LE(said[0].first, 1s + 200ms);
        EXPECT_EQ(said[1].second, warning("has sent nothing for over 6 seconds"));
        EXPECT_GT(said[1].first, 6s);
        EXPECT_LE(said[1].first, 6s + 200ms);
        EXPECT_GT(matricesAfter, 0u) << "streaming again";
    }
}

// Every way open can fail or answer without opening, with its texts and its reply; the
// camera is closed afterwards unless the box was already open.
TEST_F(OpenBang, OpenAnswersEveryOutcome)
{
    struct Row {
        const char* name;
        const char* arguments;
        const char* message;
        std::function<void()> before;
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
        std::string reply;
        bool cameraOpen;
    };
    const std::vector<Row> rows{
        {"disabled", "@depthmap 1", "open", [] { kx::moduleDisabled = true; },
         {"kx.oriel has been disabled due to previously reported problems\n"}, {}, "open 0", false},
        {"no output", "", "open", {}, {"No data streams chosen for output\n"}, {}, "open 0", false},
        {"onlyplayers color without align", "@depthmap 1 @onlyplayers 2", "open", {},
         {"@onlyplayers with color requires @align\n"}, {}, "open 0", false},
        {"read", "@depthmap 1", "read", {}, {}, {}, "read emulate.xml 1", true},
        {"unknown id", "@depthmap 1", "open NOPE", {}, {"Error opening NOPE sensor: Sensor not found\n"}, {},
         "open 0", false},
        {"inference without colour", "@depthmap 1 @mlmodel model.onnx @mlinput color", "open", {},
         {"Error opening 0000000000000000A1 sensor: Inference requires @colormap\n"}, {}, "open 0", false},
        {"pointcloud aligned and undistorted", "gldepth @pointcloud 1 @colormap argb @align color @undistort 1", "open", {},
         {}, {"Pointcloud aligns to other matrices only when @undistort=off\n"}, "open 1", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto camera = addCamera();
        const bool hadRuntime = kx::hasMachineLearningRuntime;
        kx::hasMachineLearningRuntime = true;
        auto box = newBox(row.arguments);
        ASSERT_TRUE(box);
        if (row.before)
            row.before();
        const auto events = answer(box, row.message);
        EXPECT_EQ(errors(events), row.errors);
        EXPECT_EQ(posts(events, kxhost::PostLevel::warn), row.warnings);
        EXPECT_EQ(replies(events), std::vector<std::string>{reply(row.reply)});
        EXPECT_EQ(camera.isOpen(), row.cameraOpen);
        EXPECT_EQ(sensor(box).isOpen(), row.cameraOpen);
        box.free();
        EXPECT_FALSE(camera.isOpen());
        kx::hasMachineLearningRuntime = hadRuntime;
        kx::moduleDisabled = false;
        daisim::registry().clear();
    }
}

TEST_F(OpenBang, OpenFindsTheCameraAndNamesIt)
{
    auto camera = addCamera();
    auto box = newBox("@depthmap 1 @verbose 1");
    ASSERT_TRUE(box);
    EXPECT_EQ(attribute(box, "idsensor"), "");
    EXPECT_EQ(attribute(box, "hardware"), "auto");
    auto events = answer(box, "open");
    EXPECT_EQ(replies(events), std::vector<std::string>{reply("open 1")});
    EXPECT_EQ(attribute(box, "idsensor"), kx::test::cameraId);
    EXPECT_EQ(attribute(box, "hardware"), kx::test::presetProfile("oakdpro").token);
    bool notified = false;
    for (const auto& e : events)
        notified = notified || (e.kind == EventKind::notify && e.message == "attr_modified" && e.attribute == "hardware");
    EXPECT_TRUE(notified);

    // Open again: nothing changes.
    events = answer(box, "open");
    EXPECT_EQ(posts(events, kxhost::PostLevel::warn), std::vector<std::string>{"Already open and initialized\n"});
    EXPECT_EQ(replies(events), std::vector<std::string>{reply("open 1")});
    EXPECT_EQ(camera.openCount(), 1);

    // A start-time setting waits for the close.
    EXPECT_EQ(box.setText("depthfps", "15"), -1);
    EXPECT_EQ(attribute(box, "depthfps"), "30");
    EXPECT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
    EXPECT_FALSE(camera.isOpen());
    EXPECT_EQ(box.setText("depthfps", "15"), 0);
    EXPECT_EQ(attribute(box, "depthfps"), "15");
}

// The camera behind an MxId can change (another camera given the id, a new identity): a
// profile file kept from another product is probed again and rewritten, and the box opens
// on what is there, in step mode too.
TEST_F(OpenBang, AProfileOfAnotherProductIsProbedAgainAndRewritten)
{
    addCamera("oakdpro");
    daisim::registry().clear();
    auto camera = daisim::registry().add(spec(kx::test::cameraId, "1.3", "oakd"));
    auto box = newBox("@depthmap 1");
    ASSERT_TRUE(box);
    const auto events = answer(box, "open");
    EXPECT_EQ(errors(events), std::vector<std::string>{});
    EXPECT_EQ(replies(events), std::vector<std::string>{reply("open 1")});
    EXPECT_EQ(attribute(box, "hardware"), "oak-d");
    const auto written = nlohmann::json::parse(
        kx::utility::readFile(kx::utility::localAppDataPath(kx::test::cameraId + ".json")));
    EXPECT_EQ(written.at("hardware").size(), 1u);
    EXPECT_EQ(written.at("hardware").begin().key(), "oak-d");
    // The start that found another product, the probe, and the start on the new profile.
    EXPECT_EQ(camera.openCount(), 3);
    EXPECT_FALSE(matrices(bangUntilMatrices(box, camera)).empty());
}

TEST_F(OpenBang, WithoutACameraOpenFailsAndTheListIsEmpty)
{
    auto box = newBox("@depthmap 1");
    ASSERT_TRUE(box);
    auto events = answer(box, "open");
    EXPECT_EQ(errors(events), std::vector<std::string>{"Error opening default sensor: No unused sensor available\n"});
    EXPECT_EQ(replies(events), std::vector<std::string>{reply("open 0")});
    EXPECT_EQ(attribute(box, "idsensor"), "");

    EXPECT_EQ(replies(answer(box, "getusbidlist")), std::vector<std::string>{reply("usbidlist")});
    addCamera();
    addCamera("oakd", secondId, "1.4");
    EXPECT_EQ(replies(answer(box, "getusbidlist")),
              std::vector<std::string>{reply("usbidlist " + kx::test::cameraId + " " + secondId)});

    // Closing a closed box answers as any close.
    EXPECT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
    // Port status is not reported; asking is no error.
    events = answer(box, "getports");
    EXPECT_TRUE(replies(events).empty());
    EXPECT_TRUE(errors(events).empty());
}

// With @rotatemethod gravity the poller runs while the box is open and never after close.
TEST_F(OpenBang, TheAccelerometerIsPolledOnlyWhileOpen)
{
    auto camera = addCamera();
    auto box = newBox("@depthmap 1 @rotatemethod gravity");
    ASSERT_TRUE(box);
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    const auto isAccel = [](const Event& e) {
        return e.kind == EventKind::notify && e.message == "attr_modified" && e.attribute == "accel";
    };
    const std::uint64_t from = recorder().lastSequence();
    const auto until = std::chrono::steady_clock::now() + 30s;
    bool notified = false;
    while (!notified && std::chrono::steady_clock::now() < until) {
        camera.step(1);
        camera.drain();
        const auto events = recorder().eventsSince(from);
        notified = std::any_of(events.begin(), events.end(), isAccel);
        std::this_thread::yield();
    }
    EXPECT_TRUE(notified);

    ASSERT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
    const std::uint64_t closed = recorder().lastSequence();
    // Another box's camera keeps the simulator ticking; this box's poller has been joined.
    auto other = addCamera("oakd", secondId, "1.4");
    auto otherBox = newBox("@depthmap 1 @idsensor " + secondId);
    ASSERT_EQ(replies(answer(otherBox, "open")), std::vector<std::string>{reply("open 1")});
    for (int i = 0; i < 5; ++i) {
        other.step(1);
        other.drain();
    }
    const auto after = recorder().eventsSince(closed);
    EXPECT_FALSE(std::any_of(after.begin(), after.end(),
                             [&](const Event& e) { return isAccel(e) && e.owner == box.object(); }));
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

// Freeing an open box closes its camera; nothing of the box runs afterwards (AddressSanitizer
// would see it).
TEST_F(OpenBang, FreeingAnOpenBoxStopsTheCamera)
{
    auto camera = addCamera();
    auto box = newBox("gldepth @depthmap 1 @colormap rgb @pointcloud 1 @rotatemethod gravity");
    ASSERT_TRUE(box);
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    bangUntilMatrices(box, camera);
    // Results still owed by the pipeline and frames still queued are dropped with it.
    camera.step(2);
    camera.drain();
    box.send("bang");
    box.free();
    EXPECT_FALSE(camera.isOpen());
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

// The message outlet of a box without the point-cloud output.
constexpr int messageOut = 4;

std::string testModel(const char* name)
{
    return std::string(KX_TEST_MODELS) + "/" + name + ".onnx";
}

const Event* dictionarySent(const std::vector<Event>& events)
{
    for (const auto& e : events)
        if (e.kind == EventKind::outlet && e.selector == "dictionary")
            return &e;
    return nullptr;
}

// A model of the patch's own on the colour image: @mlinput cuts a 4x3 patch, lays it out
// planar as floats (on the shaded sphere, where the values vary), the model doubles it
// plus one and sums its channels, and the bang sends
// both outputs as one dictionary before the colour matrix of the same set, and again when
// nothing newer has come.
TEST_F(OpenBang, AModelOfThePatchsOwnSendsItsOutputsAsADictionary)
{
    constexpr long left = 860;
    constexpr long top = 700;
    auto camera = addCamera();
    auto box = newBox("@colormap rgb @verbose 1 @mlmodel " + testModel("colour_patch") +
                      " @mlinput color rgb crop xywh " + std::to_string(left) + " " + std::to_string(top) +
                      " 4 3 float32 nchw");
    ASSERT_TRUE(box);
    EXPECT_EQ(attribute(box, "mlcompute"), "cpu");
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});

    const auto events = bangUntil(box, camera, [](const std::vector<Event>& e) { return dictionarySent(e) != nullptr; });
    EXPECT_TRUE(errors(events).empty());
    const Event* sent = dictionarySent(events);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->outlet, messageOut);
    ASSERT_EQ(sent->atoms.size(), 1u);
    EXPECT_EQ(sent->atoms[0].a_type, A_SYM);
    ASSERT_TRUE(sent->dictionaryJson.has_value());
    // The dictionary goes out before the matrices.
    const auto colour = matrices(events);
    ASSERT_EQ(matrixOutlets(events), std::vector<int>{colorOut});
    EXPECT_LT(sent->sequence, colour[0]->sequence);

    const auto tensors = nlohmann::json::parse(*sent->dictionaryJson);
    ASSERT_EQ(tensors.size(), 2u) << *sent->dictionaryJson;
    const auto& shifted = tensors.at("shifted");
    const auto& sums = tensors.at("channel_sum");
    for (const auto* t : {&shifted, &sums}) {
        EXPECT_EQ(t->at("$schema"), "kx-nd-tensor");
        EXPECT_EQ(t->at("type"), "float32");
    }
    EXPECT_EQ(shifted.at("shape"), nlohmann::json({1, 3, 3, 4}));
    EXPECT_EQ(sums.at("shape"), nlohmann::json({1, 3, 4}));
    const auto& shiftedData = shifted.at("data");
    const auto& sumData = sums.at("data");
    ASSERT_EQ(shiftedData.size(), 36u);
    ASSERT_EQ(sumData.size(), 12u);

    // Worked out again from the colour matrix the same bang sent: planar, channel first.
    const auto& image = *colour[0]->matrix;
    std::set<int> values;
    for (long y = 0; y < 3; ++y) {
        for (long x = 0; x < 4; ++x) {
            double sum = 0;
            for (long c = 0; c < 3; ++c) {
                const double v = cell<std::uint8_t>(image, left + x, top + y, c);
                values.insert(static_cast<int>(v));
                sum += v;
                EXPECT_EQ(shiftedData[static_cast<std::size_t>((c * 3 + y) * 4 + x)].get<double>(), 2 * v + 1)
                    << "channel " << c << " at " << x << "," << y;
            }
            EXPECT_EQ(sumData[static_cast<std::size_t>(y * 4 + x)].get<double>(), sum) << x << "," << y;
        }
    }
    EXPECT_GT(values.size(), 2u) << "a patch of one colour would not show the layout";

    // A bang that finds nothing new sends the same outputs again (a set still owed may come first).
    std::string previous = *sent->dictionaryJson;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        const auto again = answer(box, "bang");
        const Event* resent = dictionarySent(again);
        ASSERT_NE(resent, nullptr);
        ASSERT_TRUE(resent->dictionaryJson.has_value());
        if (count(posts(again, kxhost::PostLevel::warn), "Data unavailable for request") > 0) {
            EXPECT_EQ(*resent->dictionaryJson, previous);
            return;
        }
        previous = *resent->dictionaryJson;
        std::this_thread::yield();
    }
    ADD_FAILURE() << "every bang found a new set";
}

// With @transcoder intelmedia the program decodes the camera's JPEG colour through the
// hardware decoder too. The decoder is a fake whose picture (R 200, G 100, B 30) is nothing
// the camera sees: the model, which doubles its input plus one, answers for that picture.
TEST_F(OpenBang, AModelOfThePatchsOwnReadsJpegColourThroughTheHardwareDecoder)
{
    auto camera = addCamera("oakdpro", kx::test::cameraId, "1.3",
                            [](daisim::DeviceSpec& s) { s.colorEncoding = daisim::ColorEncoding::Jpeg; });
    kx::test::FakeDecoder decoder;
    auto box = newBox("@colormap rgb @transcoder intelmedia @mlmodel " + testModel("colour_patch") +
                      " @mlinput color rgb resize 4 3 float32 nchw");
    ASSERT_TRUE(box);
    sensor(box).settings.pipeline.makeDecoder = decoder.lender();
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});

    const auto events = bangUntil(box, camera, [](const std::vector<Event>& e) { return dictionarySent(e) != nullptr; });
    EXPECT_TRUE(errors(events).empty());
    const Event* sent = dictionarySent(events);
    ASSERT_NE(sent, nullptr);
    ASSERT_TRUE(sent->dictionaryJson.has_value());
    const auto shifted = nlohmann::json::parse(*sent->dictionaryJson).at("shifted").at("data");
    ASSERT_EQ(shifted.size(), 36u);
    const double decoded[] = {200, 100, 30};
    for (std::size_t i = 0; i < shifted.size(); ++i)
        EXPECT_EQ(shifted[i].get<double>(), 2 * decoded[i / 12] + 1) << i;
    EXPECT_EQ(decoder.yuy2Calls.load(), 0);
}

// The name of the dictionary a bang sent; null when it sent none.
t_symbol* dictionaryName(const std::vector<Event>& events)
{
    const Event* sent = dictionarySent(events);
    if (sent == nullptr || sent->atoms.size() != 1 || sent->atoms[0].a_type != A_SYM)
        return nullptr;
    return sent->atoms[0].a_w.w_sym;
}

// A box whose model spreads the colour patch's sum over outputs of the given model.
std::string spreadingBox(const char* model)
{
    return "@colormap rgb @verbose 1 @mlmodel " + testModel(model) + " @mlinput color rgb resize 4 3 float32 nchw";
}

// An output as large as a dictionary takes (2^22 elements, 16 MiB) becomes one dictionary
// per new result: the bangs that find nothing newer name that same dictionary again, and a
// newer result's dictionary takes the place of the old one, which is freed.
TEST_F(OpenBang, EachResultsDictionaryIsBuiltOnceAndNamedAgainByEveryResend)
{
    auto camera = addCamera();
    auto box = newBox(spreadingBox("wide_output"));
    ASSERT_TRUE(box);
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    // Each dictionary event holds the whole text: keep only the bang at hand.
    auto bang = [&](bool step) {
        auto events = step ? stepAndBang(box, camera) : answer(box, "bang");
        recorder().discardThrough(recorder().lastSequence());
        return events;
    };

    const auto first = bangUntil(box, camera, [](const std::vector<Event>& e) { return dictionarySent(e) != nullptr; });
    recorder().discardThrough(recorder().lastSequence());
    EXPECT_TRUE(errors(first).empty());
    t_symbol* name = dictionaryName(first);
    ASSERT_NE(name, nullptr);
    const auto tensors = nlohmann::json::parse(*dictionarySent(first)->dictionaryJson);
    EXPECT_EQ(tensors.at("wide").at("shape"), nlohmann::json({1, 1, 1024, 4096}));
    EXPECT_EQ(tensors.at("wide").at("data").size(), kx::media::maxDictionaryElements);

    // Re-sends: a set still owed may come first, with a dictionary of its own.
    int resends = 0;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (resends < 4 && std::chrono::steady_clock::now() < until) {
        const auto events = bang(false);
        t_symbol* sent = dictionaryName(events);
        ASSERT_NE(sent, nullptr);
        if (count(posts(events, kxhost::PostLevel::warn), "Data unavailable for request") > 0) {
            EXPECT_EQ(sent, name) << "a re-send builds no dictionary";
            ++resends;
        } else {
            EXPECT_NE(sent, name);
            resends = 0;
        }
        name = sent;
        EXPECT_NE(host->findDictionary(name->s_name), nullptr);
    }
    EXPECT_EQ(resends, 4);

    // A new result replaces the dictionary and frees the old one.
    const auto newer = bangUntil(box, camera, [&](const std::vector<Event>& e) {
        recorder().discardThrough(recorder().lastSequence());
        return dictionaryName(e) != name;
    });
    ASSERT_NE(dictionaryName(newer), nullptr);
    EXPECT_EQ(host->findDictionary(name->s_name), nullptr);
    EXPECT_NE(host->findDictionary(dictionaryName(newer)->s_name), nullptr);
}

// An output larger than a dictionary takes is left out of it and refused once per open,
// with the model's name and the output's size; the small output and the matrices still go
// out with every bang.
TEST_F(OpenBang, AnOutputTooLargeForADictionaryIsRefusedOncePerOpen)
{
    auto camera = addCamera();
    auto box = newBox(spreadingBox("oversized_output"));
    ASSERT_TRUE(box);
    const std::string refusal = "Output oversized of model oversized_output.onnx is too large for a dictionary: "
                                "4198400 elements, 16793600 bytes (at most 4194304 elements); it is not sent\n";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
        const std::uint64_t from = recorder().lastSequence();
        // Three results of their own, then bangs that send the last again.
        std::set<t_symbol*> names;
        bangUntil(box, camera, [&](const std::vector<Event>& e) {
            if (t_symbol* name = dictionaryName(e))
                names.insert(name);
            return names.size() == 3;
        });
        for (int i = 0; i < 3; ++i)
            answer(box, "bang");
        const auto events = recorder().eventsSince(from);
        EXPECT_EQ(errors(events), std::vector<std::string>{refusal});
        std::size_t dictionaries = 0;
        for (const auto& e : events) {
            if (e.kind != EventKind::outlet || e.selector != "dictionary")
                continue;
            ++dictionaries;
            ASSERT_TRUE(e.dictionaryJson.has_value());
            const auto tensors = nlohmann::json::parse(*e.dictionaryJson);
            EXPECT_FALSE(tensors.contains("oversized"));
            EXPECT_EQ(tensors.at("total_copy").at("data").size(), 2u);
        }
        EXPECT_GE(dictionaries, 6u);
        EXPECT_EQ(matrices(events).size(), dictionaries);
        ASSERT_EQ(replies(answer(box, "close")), std::vector<std::string>{reply("close 1")});
    }
}

// What a box with a model of its own refuses, at open or once it runs: the texts as posted.
TEST_F(OpenBang, AModelOfThePatchsOwnIsRefusedWithItsReason)
{
    const std::string model = testModel("colour_patch");
    const std::string opening = "Error opening " + kx::test::cameraId + " sensor: ";
    struct Row {
        const char* name;
        std::string arguments;
        std::string error; // the start of the one error open posts; empty: refused when set
        std::string mentions;
    };
    const std::vector<Row> rows{
        {"no program", "@colormap rgb @mlmodel " + model, opening + "Invalid @mlinput\n", ""},
        {"unknown action", "@colormap rgb @mlmodel " + model + " @mlinput color rgb Rgb",
         opening + "Invalid action Rgb\n", ""},
        {"bad parameter", "@colormap rgb @mlmodel " + model + " @mlinput color rgb float32 NORM nchw",
         opening + "Invalid float32 parameter(s) NORM\n", ""},
        {"missing model", "@colormap rgb @mlmodel " + testModel("no_such_model") + " @mlinput color rgb nchw",
         opening, "no_such_model.onnx"},
        {"unknown device", "@colormap rgb @mlcompute \"cpu: no such processor\" @mlmodel " + model +
                               " @mlinput color rgb nchw", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto camera = addCamera();
        const std::uint64_t from = recorder().lastSequence();
        auto box = newBox(row.arguments);
        ASSERT_TRUE(box);
        if (row.error.empty()) {
            // Refused by its setter: the choice stays with the first device found.
            EXPECT_EQ(errors(recorder().eventsSince(from)), std::vector<std::string>{"Invalid @mlcompute"});
            EXPECT_EQ(attribute(box, "mlcompute"), "cpu");
        } else {
            const auto events = answer(box, "open");
            EXPECT_EQ(replies(events), std::vector<std::string>{reply("open 0")});
            const auto posted = errors(events);
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_TRUE(posted[0].starts_with(row.error)) << posted[0];
            EXPECT_NE(posted[0].find(row.mentions), std::string::npos) << posted[0];
            EXPECT_FALSE(camera.isOpen());
        }
        box.free();
        daisim::registry().clear();
    }

    // A program that leaves no 4-D image opens, but the first run fails the pipeline once.
    auto camera = addCamera();
    auto box = newBox("@colormap rgb @mlmodel " + model + " @mlinput color rgb crop xywh 0 0 4 3 float32");
    ASSERT_TRUE(box);
    ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
    const std::uint64_t from = recorder().lastSequence();
    bangUntil(box, camera, [](const std::vector<Event>& events) {
        return count(errors(events), "Internal error pipeline dead") > 0;
    });
    const auto all = errors(recorder().eventsSince(from));
    EXPECT_EQ(count(all, "Exception: "), 1u);
    EXPECT_EQ(count(all, "Can not convert underlying data to Ort::Value"), 1u);
}

// A model path that names no regular file is refused before anything reads it: a named
// pipe would block the runtime's read, and with it the box's lock, for good.
TEST_F(OpenBang, AModelPathThatNamesNoRegularFileIsRefusedAtOnce)
{
    kx::test::TempFolder folder;
    const std::filesystem::path pipe = folder / "pipe" / kx::bodyTrackingModelFile;
    const std::filesystem::path directory = folder / "folder" / kx::bodyTrackingModelFile;
    std::filesystem::create_directories(pipe.parent_path());
    std::filesystem::create_directories(directory);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string user = "@colormap rgb @mlinput color rgb nchw @mlmodel ";
    const std::string skeleton = "@skeleton 1 @align color @depthmap 1 @colormap rgb @skelcompute cpu @skelmodel ";
    struct Row {
        const char* name;
        std::string arguments;
        std::string refusal;
    };
    const std::vector<Row> rows{
        {"a named pipe as the user's model", user + pipe.string(), "@mlmodel names no regular file: " + pipe.string()},
        {"a folder as the user's model", user + directory.string(),
         "@mlmodel names no regular file: " + directory.string()},
        {"a device as the user's model", user + "/dev/null", "@mlmodel names no regular file: /dev/null"},
        {"a named pipe as the pose model", skeleton + pipe.string(),
         "@skelmodel names no regular file: " + pipe.string()},
        {"a folder as the pose model", skeleton + directory.string(),
         "@skelmodel names no regular file: " + directory.string()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto camera = addCamera();
        auto box = newBox(row.arguments);
        ASSERT_TRUE(box);
        // A refused open takes well under a second; the deadline only has to end a hang.
        kx::test::PipeWatchdog watchdog(pipe, 10s);
        const auto events = answer(box, "open");
        EXPECT_TRUE(watchdog.finish()) << "open read the pipe";
        EXPECT_EQ(replies(events), std::vector<std::string>{reply("open 0")});
        EXPECT_EQ(errors(events),
                  std::vector<std::string>{"Error opening " + kx::test::cameraId + " sensor: " + row.refusal + "\n"});
        EXPECT_FALSE(camera.isOpen());
        box.free();
        daisim::registry().clear();
    }
}

// What the libraries beneath would word in their own terms (an index, a narrowing, an
// assertion, a type code, a frame's byte count) reaches the patch as a sentence of the box's
// own, naming the attribute, step, picture, output or stream; a patch's long text comes back
// cut to 256 characters.
TEST_F(OpenBang, FailuresBeneathReachThePatchInItsOwnTerms)
{
    const std::string model = testModel("colour_patch");
    const std::string opening = "Error opening " + kx::test::cameraId + " sensor: ";
    const std::string megabyte(1000000, 'k');
    const std::string cut = std::string(256, 'k') + "...";
    enum class When { created, opened, running };
    struct Row {
        const char* name;
        std::string arguments;
        When when;
        std::string error;
        std::function<void(daisim::DeviceHandle&)> fault;
    };
    const std::vector<Row> rows{
        {"a skeleton format past its menu", "@skeletonformat 3", When::created,
         "Invalid @skeletonformat: takes osc (0) or max (1)", {}},
        {"a size beyond 32 bits", "@colormap rgb @mlmodel " + model + " @mlinput color rgb resize 1e308 1",
         When::opened,
         opening + "Invalid resize parameter(s) 1e+308: takes whole numbers from -2147483648 to 2147483647", {}},
        {"a crop beyond the picture",
         "@colormap rgb @mlmodel " + model + " @mlinput color rgb crop xywh 1900 1000 40 30 float32 nchw",
         When::running, "Exception: crop 40x30 at (1900, 1000) lies outside the 1920x1080 picture", {}},
        {"an output of 64-bit integers",
         "@colormap rgb @mlmodel " + testModel("int64_output") + " @mlinput color grey resize 2 2 float32 nchw",
         When::running,
         "Exception: Model output whole holds int64 elements; outputs must hold uint8, int8, uint16, int16, int32, "
         "float32, float64 or float16",
         {}},
        {"a megabyte of resolution", "@depthmapres " + megabyte, When::created, "Invalid resolution " + cut, {}},
        {"a megabyte of sensor id", "@depthmap 1 @idsensor " + megabyte, When::opened,
         "Error opening " + cut + " sensor: Sensor not found", {}},
        {"a megabyte of action", "@colormap rgb @mlmodel " + model + " @mlinput color " + megabyte, When::opened,
         opening + "Invalid action " + cut, {}},
        {"a megabyte of parameter", "@colormap rgb @mlmodel " + model + " @mlinput color rgb float32 " + megabyte,
         When::opened, opening + "Invalid float32 parameter(s) " + cut, {}},
    };
    // The object's console streams end their lines; the host's own error posts do not.
    const auto lines = [](std::vector<std::string> posted) {
        for (auto& line : posted)
            if (line.ends_with('\n'))
                line.pop_back();
        return posted;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto camera = addCamera();
        std::uint64_t from = recorder().lastSequence();
        auto box = newBox(row.arguments);
        ASSERT_TRUE(box);
        if (row.when == When::created) {
            EXPECT_EQ(errors(recorder().eventsSince(from)), std::vector<std::string>{row.error});
        } else if (row.when == When::opened) {
            const auto events = answer(box, "open");
            EXPECT_EQ(replies(events), std::vector<std::string>{reply("open 0")});
            EXPECT_EQ(lines(errors(events)), std::vector<std::string>{row.error});
        } else {
            ASSERT_EQ(replies(answer(box, "open")), std::vector<std::string>{reply("open 1")});
            from = recorder().lastSequence();
            if (row.fault) {
                bangUntilMatrices(box, camera);
                row.fault(camera);
            }
            bangUntil(box, camera, [](const std::vector<Event>& events) {
                return count(errors(events), "Internal error pipeline dead") > 0;
            });
            std::vector<std::string> causes;
            for (const auto& line : lines(errors(recorder().eventsSince(from))))
                if (line.starts_with("Exception: "))
                    causes.push_back(line);
            EXPECT_EQ(causes, std::vector<std::string>{row.error});
        }
        box.free();
        daisim::registry().clear();
    }
}

} // namespace
