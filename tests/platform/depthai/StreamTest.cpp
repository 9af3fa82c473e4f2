// Simulated cameras that stream, in step mode: frames whose content is the scene's
// geometry, Sync groups, frame times and the frame tag.
#include <cmath>
#include <set>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "StreamFixture.h"
#include "platform/depthai/src/sim/CalibratedCamera.hpp"
#include "platform/depthai/src/sim/Preset.hpp"
#include "platform/depthai/src/sim/scene/FrameTag.hpp"
#include "platform/depthai/src/sim/scene/RigPose.hpp"
#include "platform/depthai/src/sim/scene/SceneJson.hpp"

namespace kx::test {
namespace {

using MonoRes = dai::MonoCameraProperties::SensorResolution;
using namespace std::chrono_literals;

// add() defaults to the oakd preset, the same one calibration() reads, so models built from
// calibration() describe the device that add() creates.
class Streams : public SimRegistry {
protected:
    static daisim::DeviceHandle add(const std::function<void(daisim::DeviceSpec&)>& change = {},
                                    const char* preset = "oakd")
    {
        return addDevice(change, preset);
    }

    // Opens the device with the graph, runs `ticks` ticks and returns the groups.
    std::vector<std::shared_ptr<dai::MessageGroup>> groups(daisim::DeviceHandle& handle, const StreamGraph& graph,
                                                           int ticks)
    {
        dai::Device device(graph.build(), info(handle.mxid()));
        // Declared after the device, so it is destroyed first and its callback is removed while
        // the queue still exists.
        Received<dai::MessageGroup> sync(device.getOutputQueue("sync", 0, false));
        handle.step(ticks);
        // A failed drain is reported without ending the test, and the groups received so far are
        // still returned.
        EXPECT_TRUE(handle.drain());
        return sync.all();
    }

    static dai::CalibrationHandler calibration() { return dai::CalibrationHandler(daisim::preset("oakd").eeprom); }
};

// Z along a pixel's ray where it meets the back wall or the sphere, in the camera's frame.
struct Analytic {
    daisim::scene::CameraModel camera;
    // The back-projected ray has Z = 1 in the camera frame before it is turned into the world
    // frame, so the ray parameter at any hit equals the hit's camera-frame Z; wallZ and sphereZ
    // return that parameter.
    cv::Vec3d ray(cv::Point pixel) const
    {
        const cv::Vec3d r = camera.intrinsics.inv() * cv::Vec3d(pixel.x, pixel.y, 1);
        return camera.rotation * r;
    }
    // The wall is the world plane z = 3000: solve translation z + t * ray z = 3000 for t.
    double wallZ(cv::Point pixel) const { return (3000 - camera.translation[2]) / ray(pixel)[2]; }
    std::optional<double> sphereZ(cv::Point pixel) const
    {
        // Solves |o + t d - c|^2 = 250^2 for the sphere centred at (-300, 100, 1500); a negative
        // discriminant means the ray misses, and the smaller root is the near surface.
        const cv::Vec3d o = camera.translation, d = ray(pixel), oc = o - cv::Vec3d(-300, 100, 1500);
        const double a = d.dot(d), b = 2 * oc.dot(d), c = oc.dot(oc) - 250.0 * 250.0, disc = b * b - 4 * a * c;
        if (disc < 0)
            return std::nullopt;
        return (-b - std::sqrt(disc)) / (2 * a);
    }
    cv::Point project(const cv::Vec3d& world) const
    {
        // World to camera through the transposed rotation, then the intrinsics, divided by Z and
        // rounded to the nearest pixel.
        const cv::Vec3d p = camera.intrinsics * (camera.rotation.t() * (world - camera.translation));
        return {static_cast<int>(std::lround(p[0] / p[2])), static_cast<int>(std::lround(p[1] / p[2]))};
    }
};

TEST_F(Streams, DepthIsTheScenesZAtTheWallAndOnTheSphere)
{
    // The rectified right camera at 1280x800 matches depth aligned to RECTIFIED_RIGHT at
    // THE_800_P, so model pixels index the depth frame directly.
    const Analytic model{daisim::rectifiedCamera(calibration(), dai::CameraBoardSocket::CAM_C, {1280, 800})};
    const double focalBaseline =
        daisim::stereoPair(calibration(), {1280, 800}).focal() *
        daisim::stereoPair(calibration(), {1280, 800}).baseline();
    // Exact Z rounds to whole millimetres; a disparity in eighth pixels is off by at most
    // half a step, Z^2 / (f * B * 16).
    const auto tolerance = [&](int realism, double z) {
        return realism == 0 ? 0.5 + 1e-6 : z * z / (focalBaseline * 16) + 0.5;
    };
    for (int realism : {0, 1}) {
        // Each realism gets a fresh registry, so the device added next is created anew with that
        // realism.
        daisim::registry().clear();
        auto handle = add([&](daisim::DeviceSpec& s) { s.stereoRealism = realism; });
        StreamGraph graph;
        graph.color = false;
        graph.mono = MonoRes::THE_800_P;
        const auto all = groups(handle, graph, 1);
        ASSERT_EQ(all.size(), 1u);
        const auto depth = member(all[0], "\x01");
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(depth->getType(), dai::ImgFrame::Type::RAW16);
        // RAW16 is two bytes a pixel: 1280 * 800 * 2 = 2,048,000 bytes.
        ASSERT_EQ(depth->getData().size(), 1280u * 800 * 2);
        const cv::Mat z = pixels(*depth);

        const cv::Point wall = model.project({1000, -600, 3000});
        // The model's own Z at the projected wall pixel is checked first, so an off model fails
        // apart from off depth.
        EXPECT_NEAR(model.wallZ(wall), 3000, 30) << "a pixel of the wall";
        EXPECT_NEAR(z.at<std::uint16_t>(wall), model.wallZ(wall), tolerance(realism, 3000)) << realism;
        const cv::Point sphere = model.project({-300, 100, 1500});
        ASSERT_TRUE(model.sphereZ(sphere));
        EXPECT_NEAR(z.at<std::uint16_t>(sphere), *model.sphereZ(sphere), tolerance(realism, 1500)) << realism;
    }
}

TEST_F(Streams, EveryFrameRateAndModeStreamsAtItsSizeAndPeriod)
{
    struct Case {
        float fps;
        MonoRes mono;
        cv::Size monoSize;
        cv::Size video;
    } cases[] = {
        {5, MonoRes::THE_400_P, {640, 400}, {1920, 1080}},  {10, MonoRes::THE_720_P, {1280, 720}, {1280, 720}},
        {15, MonoRes::THE_800_P, {1280, 800}, {832, 480}},  {20, MonoRes::THE_400_P, {640, 400}, {1280, 720}},
        {25, MonoRes::THE_400_P, {640, 400}, {1280, 720}},  {30, MonoRes::THE_720_P, {1280, 720}, {1920, 1080}},
        {60, MonoRes::THE_400_P, {640, 400}, {832, 480}},
    };
    for (const auto& c : cases) {
        daisim::registry().clear();
        auto handle = add();
        StreamGraph graph;
        graph.fps = c.fps;
        graph.mono = c.mono;
        graph.video = c.video;
        graph.rectifiedRight = true;
        // Integer division of the period comes first: 30 fps gives 33333333 * 3 / 5 = 19999999 ns,
        // 60 fps gives 16666666 * 3 / 5 = 9999999 ns.
        graph.syncThreshold = std::chrono::nanoseconds((1000000000 / static_cast<int>(c.fps)) * 3 / 5);
        dai::Device device(graph.build(), info(handle.mxid()));
        Received<dai::MessageGroup> sync(device.getOutputQueue("sync", 0, false));
        Received<dai::ImgFrame> rectified(device.getOutputQueue("rectified", 0, false));
        handle.step(2);
        ASSERT_TRUE(handle.drain());
        const auto all = sync.all();
        // Two ticks give two groups, whose device times differ by one period rounded to the
        // nanosecond, e.g. 200000000 ns at 5 fps and 33333333 ns at 30 fps.
        ASSERT_EQ(all.size(), 2u) << c.fps;
        const auto depth = member(all[0], "\x01"), color = member(all[0], "\x02");
        // Depth is not aligned here, so it keeps the mono size while colour follows the video
        // size.
        EXPECT_EQ(cv::Size(depth->getWidth(), depth->getHeight()), c.monoSize) << c.fps;
        EXPECT_EQ(cv::Size(color->getWidth(), color->getHeight()), c.video) << c.fps;
        EXPECT_EQ(deviceTime(*all[1]) - deviceTime(*all[0]), std::chrono::nanoseconds(std::llround(1e9 / c.fps)));
        ASSERT_EQ(rectified.all().size(), 2u);
        EXPECT_EQ(rectified.all()[0]->getType(), dai::ImgFrame::Type::GRAY8);
        // GRAY8 holds one byte a pixel, so 640x400 gives 256,000 bytes.
        EXPECT_EQ(rectified.all()[0]->getData().size(), static_cast<std::size_t>(c.monoSize.area()));
    }
}

TEST_F(Streams, ConfigurationSetsTheStreamingKeysAndFaults)
{
    daisim::registry().loadConfig(nlohmann::json::parse(R"({"devices": [{
        "mxid": "0000000000000000B7", "mode": "step", "scene": {"planes": [], "spheres": [], "boxes": []},
        "rigPose": {"roll": 5, "pitch": -10, "yaw": 2, "translation": [1, 2, 3]}, "stereoRealism": 2,
        "frameTag": true, "colorEncoding": "jpeg", "colorPhaseMs": 4.5, "colorJitterMs": 0.25, "seed": 9, "latencyMs": 20,
        "faults": {"disconnect": {"atTick": 7, "reappearAfterMs": 100},
                   "frames": [{"stream": "depth", "kind": "oneByteShort", "fromTick": 3, "ticks": 2}],
                   "skew": {"color": 25000000},
                   "timestamps": [{"stream": "sync", "kind": "jump", "atTick": 4, "jumpNs": -1000}],
                   "delivery": [{"stream": "sync", "delayMs": 50, "reorderEvery": 3}],
                   "stalls": [{"stream": "sync", "fromTick": 9, "durationMs": 250}],
                   "imu": {"zeros": true, "stopAfter": 10, "noise": 0.5, "bias": [1, 2, 3], "seed": 4}}}]})"));
    const auto s = daisim::registry().find("0000000000000000B7")->spec();
    EXPECT_EQ(s.scene["planes"], nlohmann::json::array());
    EXPECT_EQ(s.rigPose, (daisim::RigPose{5, -10, 2, {1, 2, 3}}));
    EXPECT_EQ(s.stereoRealism, 2);
    EXPECT_TRUE(s.frameTag);
    EXPECT_EQ(s.colorEncoding, daisim::ColorEncoding::Jpeg);
    // Millisecond keys become durations: colorPhaseMs 4.5 is read as 4500 microseconds and
    // colorJitterMs 0.25 as 250.
    EXPECT_EQ(s.colorPhase, 4500us);
    EXPECT_EQ(s.colorJitter, 250us);
    EXPECT_EQ(s.seed, 9u);
    EXPECT_EQ(s.latency, 20ms);
    const auto& f = s.faults;
    ASSERT_TRUE(f.disconnect);
    EXPECT_EQ(f.disconnect->atTick, 7);
    EXPECT_EQ(f.disconnect->reappearAfter, 100ms);
    ASSERT_EQ(f.frames.size(), 1u);
    EXPECT_EQ(f.frames[0].kind, daisim::FrameFault::Kind::OneByteShort);
    EXPECT_EQ(f.frames[0].ticks, 2);
    EXPECT_EQ(f.skew.at("color"), 25ms);
    ASSERT_EQ(f.timestamps.size(), 1u);
    EXPECT_EQ(f.timestamps[0].kind, daisim::TimestampFault::Kind::Jump);
    EXPECT_EQ(f.timestamps[0].jump, -1000ns);
    ASSERT_EQ(f.delivery.size(), 1u);
    EXPECT_EQ(f.delivery[0].delay, 50ms);
    EXPECT_EQ(f.delivery[0].reorderEvery, 3);
    ASSERT_EQ(f.stalls.size(), 1u);
    EXPECT_EQ(f.stalls[0].stream, "sync");
    EXPECT_EQ(f.stalls[0].fromTick, 9);
    EXPECT_EQ(f.stalls[0].duration, 250ms);
    EXPECT_TRUE(f.imu.zeros);
    EXPECT_EQ(f.imu.stopAfter, 10);
    EXPECT_EQ(f.imu.bias, (std::array<double, 3>{1, 2, 3}));
    // An unknown fault kind makes loadConfig throw std::invalid_argument.
    EXPECT_THROW(daisim::registry().loadConfig(nlohmann::json::parse(
                     R"({"devices": [{"faults": {"frames": [{"stream": "depth", "kind": "melt"}]}}]})")),
                 std::invalid_argument);
}

double intersectionOverUnion(const cv::Mat& a, const cv::Mat& b)
{
    // Counts pixels set in both masks over pixels set in either; with both masks empty this is 0.0
    // / 0, NaN, which fails any comparison.
    return static_cast<double>(cv::countNonZero(a & b)) / cv::countNonZero(a | b);
}

TEST_F(Streams, DepthAlignedToColourPutsTheSphereOnTheColourPixels)
{
    auto handle = add();
    StreamGraph graph;
    graph.alignToColor = true;
    dai::Device device(graph.build(), info(handle.mxid()));
    Received<dai::MessageGroup> sync(device.getOutputQueue("sync", 0, false));
    // The first tick sees the default scene, the second the same scene without its sphere, so the
    // two groups differ where the sphere was in view.
    handle.step();
    // The room without its sphere: what changes is the sphere's silhouette.
    nlohmann::json withoutSphere = daisim::scene::defaultScene();
    withoutSphere["spheres"] = nlohmann::json::array();
    handle.setScene(withoutSphere);
    handle.step();
    ASSERT_TRUE(handle.drain());
    const auto all = sync.all();
    ASSERT_EQ(all.size(), 2u);
    // Depth aligned to colour comes out at the video size, 1280x720.
    const auto depthWith = pixels(*member(all[0], "\x01")), depthWithout = pixels(*member(all[1], "\x01"));
    ASSERT_EQ(depthWith.size(), cv::Size(1280, 720));
    cv::Mat bgrWith, bgrWithout;
    cv::cvtColor(pixels(*member(all[0], "\x02")), bgrWith, cv::COLOR_YUV2BGR_NV12);
    cv::cvtColor(pixels(*member(all[1], "\x02")), bgrWithout, cv::COLOR_YUV2BGR_NV12);
    cv::Mat diff;
    cv::absdiff(bgrWith, bgrWithout, diff);
    cv::Mat channels[3];
    cv::split(diff, channels);
    // A colour pixel counts as changed when any of its BGR channels moved by more than 12.
    const cv::Mat colorMask = cv::max(channels[0], cv::max(channels[1], channels[2])) > 12;
    const cv::Mat depthMask = depthWith != depthWithout;
    // At least a twentieth of the frame, 46,080 pixels, must change in depth, so the overlap is
    // measured over a real silhouette.
    EXPECT_GT(cv::countNonZero(depthMask), 1280 * 720 / 20);
    EXPECT_GT(intersectionOverUnion(depthMask, colorMask), 0.98);
}

TEST_F(Streams, GroupsCarryDepthAndColourOfOneTickAtTheirFrameTimes)
{
    auto handle = add([](daisim::DeviceSpec& s) { s.frameTag = true; });
    // Frame tags let each frame be traced to the tick that made it; the default graph runs at 30
    // fps.
    const auto all = groups(handle, StreamGraph{}, 4);
    ASSERT_EQ(all.size(), 4u);
    // 1e9 / 30 truncated to whole nanoseconds.
    constexpr std::chrono::nanoseconds period(33333333);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto depth = member(all[i], "\x01"), color = member(all[i], "\x02");
        ASSERT_TRUE(depth && color);
        EXPECT_EQ(all[i]->getNumMessages(), 2u);
        // Depth and colour of group i both carry tag i, so the Sync never pairs frames of
        // different ticks.
        EXPECT_EQ(daisim::scene::readFrameTag(pixels(*depth)), i);
        EXPECT_EQ(daisim::scene::readFrameTag(pixels(*color)), i);
        // No phase is set on the spec, yet colour is stamped 3 ms after depth in every group.
        EXPECT_EQ(deviceTime(*color) - deviceTime(*depth), 3ms) << "the colour phase";
        EXPECT_EQ(deviceTime(*all[i]) - deviceTime(*all[0]), static_cast<long>(i) * period) << "stamped at its tick";
        EXPECT_EQ(deviceTime(*depth) - deviceTime(*member(all[0], "\x01")), static_cast<long>(i) * period);
        EXPECT_EQ(color->getType(), dai::ImgFrame::Type::NV12);
        // NV12 at 1280x720: 1280 * 720 * 3 / 2 = 1,382,400 bytes.
        EXPECT_EQ(color->getData().size(), 1280u * 720 * 3 / 2);
        EXPECT_EQ(depth->getSequenceNum(), static_cast<std::int64_t>(i));
    }
}

// A metadata-only stream carries each frame's attributes without its bytes, beside the
// same frame going whole into the Sync; fed by anything but a camera or the stereo engine,
// the device refuses to start it.
TEST_F(Streams, MetadataOnlyStreamsCarryAttributesWithoutBytes)
{
    auto handle = add();
    StreamGraph graph;
    graph.stamps = true;
    dai::Device device(graph.build(), info(handle.mxid()));
    Received<dai::MessageGroup> sync(device.getOutputQueue("sync", 0, false));
    Received<dai::ImgFrame> depthStamps(device.getOutputQueue("depthStamps", 0, false));
    Received<dai::ImgFrame> colorStamps(device.getOutputQueue("colorStamps", 0, false));
    handle.step(3);
    ASSERT_TRUE(handle.drain());
    const auto groups = sync.all();
    ASSERT_EQ(groups.size(), 3u);
    // Pairs each Sync key with the frames of its metadata-only stream; SCOPED_TRACE prints the
    // key's byte as a number so a failure shows which pair.
    for (const auto& [name, stamps] : {std::pair{"\x01", depthStamps.all()}, std::pair{"\x02", colorStamps.all()}}) {
        SCOPED_TRACE(static_cast<int>(name[0]));
        // Frames are matched by index, which holds only while each stream delivers one frame per
        // tick in tick order.
        ASSERT_EQ(stamps.size(), groups.size());
        for (std::size_t i = 0; i < stamps.size(); ++i) {
            const auto whole = member(groups[i], name);
            ASSERT_TRUE(stamps[i] && whole);
            EXPECT_TRUE(stamps[i]->getData().empty());
            EXPECT_FALSE(whole->getData().empty()) << "the Sync's frame keeps its bytes";
            EXPECT_EQ(stamps[i]->getTimestampDevice(), whole->getTimestampDevice());
            EXPECT_EQ(stamps[i]->getTimestamp(), whole->getTimestamp());
            EXPECT_EQ(stamps[i]->getSequenceNum(), whole->getSequenceNum());
            EXPECT_EQ(stamps[i]->getWidth(), whole->getWidth());
            EXPECT_EQ(stamps[i]->getHeight(), whole->getHeight());
            EXPECT_EQ(stamps[i]->getType(), whole->getType());
            EXPECT_EQ(stamps[i]->getInstanceNum(), whole->getInstanceNum());
        }
    }
    int metadataOnly = 0;
    const nlohmann::json started = handle.lastGraph();
    // lastGraph is the graph the device started with; the two stamp outputs must be the only
    // XLinkOut nodes marked metadata-only.
    for (const auto& node : started["nodes"])
        if (node["type"] == "XLinkOut" && node["properties"]["metadataOnly"] == true)
            ++metadataOnly;
    EXPECT_EQ(metadataOnly, 2);
}

TEST_F(Streams, MetadataOnlyFromAnythingButImageFramesIsNotSimulated)
{
    auto handle = add();
    dai::Pipeline pipeline;
    auto logger = pipeline.create<dai::node::SystemLogger>();
    StreamGraph::output(pipeline, "sysinfo", logger->out, true);
    // Constructing the Device is what throws: a metadata-only output fed by SystemLogger is
    // refused when the device starts.
    EXPECT_THROW(dai::Device(pipeline, info(handle.mxid())), std::logic_error);
}

// Set to JPEG, the colour camera sends each picture as one JPEG image in a BITSTREAM frame
// of the picture's size: the NV12 picture it would have sent, encoded, with the tag in it.
TEST_F(Streams, JpegColourSendsEachPictureAsOneJpegImage)
{
    auto nv12Handle = add();
    // The reference picture: the default scene sent as NV12, without a frame tag, converted to
    // BGR.
    const auto nv12Groups = groups(nv12Handle, StreamGraph{}, 1);
    ASSERT_EQ(nv12Groups.size(), 1u);
    cv::Mat expected;
    cv::cvtColor(pixels(*member(nv12Groups[0], "\x02")), expected, cv::COLOR_YUV2BGR_NV12);
    // Cleared so the JPEG device is added alone.
    daisim::registry().clear();

    auto handle = add([](daisim::DeviceSpec& s) {
        s.colorEncoding = daisim::ColorEncoding::Jpeg;
        s.frameTag = true;
    });
    const auto all = groups(handle, StreamGraph{}, 3);
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto color = member(all[i], "\x02");
        ASSERT_TRUE(color);
        EXPECT_EQ(color->getType(), dai::ImgFrame::Type::BITSTREAM);
        EXPECT_EQ(color->getWidth(), 1280u);
        EXPECT_EQ(color->getHeight(), 720u);
        const auto& bytes = color->getData();
        // The same bytes are decoded twice: in colour for the comparison and in grayscale for
        // readFrameTag, which reads luma.
        const cv::Mat decoded = cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8U,
                                                     const_cast<std::uint8_t*>(bytes.data())),
                                             cv::IMREAD_COLOR);
        ASSERT_EQ(decoded.size(), cv::Size(1280, 720));
        const cv::Mat luma = cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8U,
                                                  const_cast<std::uint8_t*>(bytes.data())),
                                          cv::IMREAD_GRAYSCALE);
        EXPECT_EQ(daisim::scene::readFrameTag(luma), i);
        // Away from the tag, the picture is the NV12 one up to the encoder's loss.
        const cv::Rect body(0, 8, 1280, 712);
        cv::Mat difference;
        cv::absdiff(decoded(body), expected(body), difference);
        // reshape(1) folds the three channels into one, so the mean runs over every channel value.
        EXPECT_LT(cv::mean(difference.reshape(1))[0], 2.0);
    }
}

TEST_F(Streams, ColourPhaseJittersBySeedAndAnOrbitingSphereMovesEveryTick)
{
    // Each call clears the registry, adds a device with 1 ms of jitter and the given seed, and
    // returns colour time minus depth time for six groups.
    const auto phases = [&](std::uint32_t seed) {
        daisim::registry().clear();
        auto handle = add([&](daisim::DeviceSpec& s) {
            s.colorJitter = 1ms;
            s.seed = seed;
        });
        std::vector<std::chrono::nanoseconds> out;
        for (const auto& g : groups(handle, StreamGraph{}, 6))
            out.push_back(deviceTime(*member(g, "\x02")) - deviceTime(*member(g, "\x01")));
        return out;
    };
    const auto first = phases(1);
    ASSERT_EQ(first.size(), 6u);
    EXPECT_EQ(phases(1), first) << "the same seed, the same jitter";
    EXPECT_NE(phases(2), first);
    std::set<std::chrono::nanoseconds> distinct(first.begin(), first.end());
    // All six offsets differ, so the jitter is drawn anew at each tick.
    EXPECT_EQ(distinct.size(), first.size());

    daisim::registry().clear();
    nlohmann::json orbiting = daisim::scene::defaultScene();
    // Sphere 0 orbits with a period of 90 ticks and a radius of 300; only depth is streamed.
    orbiting["spheres"][0]["orbit"] = {{"ticks", 90}, {"radius", 300}};
    auto handle = add([&](daisim::DeviceSpec& s) { s.scene = orbiting; });
    StreamGraph graph;
    graph.color = false;
    const auto all = groups(handle, graph, 3);
    ASSERT_EQ(all.size(), 3u);
    const cv::Mat a = pixels(*member(all[0], "\x01")), b = pixels(*member(all[1], "\x01"));
    // Only the first two ticks are compared; more than 100 differing depth pixels show the sphere
    // moved within one tick.
    EXPECT_GT(cv::countNonZero(a != b), 100);
}

TEST_F(Streams, SyncGroupsOnlyStreamsWithinItsThreshold)
{
    // At 30 fps the threshold is 19999999 ns, so skews of 10 ms and -15 ms still group every tick
    // while 100 ms or more groups none; at 60 fps it is 9999999 ns.
    struct Case {
        std::chrono::nanoseconds skew;
        float fps;
        std::size_t groups;
    } cases[] = {
        {0ns, 30, 5}, {10ms, 30, 5}, {-15ms, 30, 5}, {100ms, 30, 0}, {-100ms, 30, 0}, {1s, 30, 0}, {0ns, 60, 5},
    };
    for (const auto& c : cases) {
        daisim::registry().clear();
        // The skew shifts only the colour frames' times against depth.
        auto handle = add([&](daisim::DeviceSpec& s) { s.faults.skew["color"] = c.skew; });
        StreamGraph graph;
        graph.fps = c.fps;
        graph.syncThreshold = std::chrono::nanoseconds((1000000000 / static_cast<int>(c.fps)) * 3 / 5);
        EXPECT_EQ(groups(handle, graph, 5).size(), c.groups) << c.skew.count() << " ns at " << c.fps;
    }
}

// The direction of gravity as the driver computes it from a sample: normalised to g, into
// the right camera through the IMU extrinsics with the Z axis reversed, turned 180 degrees
// about Z.
cv::Vec3d gravity(const dai::IMUReportAccelerometer& a, const dai::CalibrationHandler& calibration)
{
    constexpr double g = 9.80665;
    cv::Vec3d v(a.x, a.y, a.z);
    v = v / cv::norm(v) * g;
    // Only the top-left 3x3 of the extrinsics, the rotation, is used.
    const auto t = calibration.getImuToCameraExtrinsics(dai::CameraBoardSocket::CAM_C);
    cv::Matx33d m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m(i, j) = t[i][j] * (j == 2 ? -1 / g : 1 / g);
    // A half turn about Z: x and y change sign, z stays.
    const cv::Matx33d turn(-1, 0, 0, 0, -1, 0, 0, 0, 1);
    const cv::Vec3d r = turn * (m * v);
    return r / cv::norm(r);
}

TEST_F(Streams, AccelerometerReadsGravityOfTheRigPose)
{
    auto handle = add();
    StreamGraph graph;
    graph.color = graph.depth = false;
    graph.imu = true;
    dai::Device device(graph.build(), info(handle.mxid()));
    Received<dai::IMUData> imu(device.getOutputQueue("imu", 0, false));
    struct Case {
        daisim::RigPose pose;
    } cases[] = {{{0, 0, 0, {0, 0, 0}}}, {{30, 0, 0, {0, 0, 0}}}, {{0, -20, 0, {0, 0, 0}}}, {{10, 15, 40, {5, 5, 5}}}};
    handle.step(); // the first sample; a batch needs two
    std::size_t seen = 0;
    for (const auto& c : cases) {
        // The pose is set before its tick, so the last packet of the batch that tick delivers is
        // checked against it.
        handle.setRigPose(c.pose);
        handle.step();
        ASSERT_TRUE(handle.drain());
        const auto all = imu.all();
        ASSERT_EQ(all.size(), seen + 1);
        const auto& data = *all[seen++];
        ASSERT_EQ(data.packets.size(), 2u) << "60 Hz in batches of two";
        const auto& a = data.packets.back().acceleroMeter;
        EXPECT_NEAR(std::hypot(a.x, a.y, a.z), 9.80665, 1e-4);
        const cv::Vec3d down = daisim::scene::downInRig({c.pose.roll, c.pose.pitch, c.pose.yaw, {}});
        // The half turn in gravity() is undone on the expected side by negating x and y; the
        // pose's translation plays no part.
        const cv::Vec3d expected(-down[0], -down[1], down[2]);
        EXPECT_LT(cv::norm(gravity(a, calibration()) - expected), 1e-5) << c.pose.roll << c.pose.pitch;
        // 1e9 / 60 rounded to the nanosecond: 16,666,667 ns between the batch's two samples.
        EXPECT_EQ(data.packets[1].acceleroMeter.getTimestampDevice() - data.packets[0].acceleroMeter.getTimestampDevice(),
                  std::chrono::nanoseconds(16666667));
    }
    // The very first packet comes from the tick before any pose was set, and must point along -Y
    // of the camera.
    EXPECT_LT(cv::norm(gravity(imu.all()[0]->packets[0].acceleroMeter, calibration()) - cv::Vec3d(0, -1, 0)), 1e-5)
        << "a level rig";
}

// The reports come at their rate of the device clock and when injected, and hold what the
// device's wire carries: loads and temperatures, neither time stamps nor a sequence number,
// whatever the device's clock does.
TEST_F(Streams, SystemInformationArrivesAtItsRateAndWhenInjected)
{
    auto handle = add([](daisim::DeviceSpec& s) {
        // The sysinfo timestamps jump by 5 s from tick 0; the reports must still carry no stamps.
        s.faults.timestamps = {{"sysinfo", daisim::TimestampFault::Kind::Jump, 0, 5s}};
    });
    StreamGraph graph;
    graph.color = graph.depth = false;
    graph.systemLogger = true;
    dai::Device device(graph.build(), info(handle.mxid()));
    Received<dai::SystemInformation> reports(device.getOutputQueue("sysinfo", 0, false));
    handle.step(150); // five seconds of the device clock, less a tick: the report at 0 alone
    ASSERT_TRUE(handle.drain());
    ASSERT_EQ(reports.all().size(), 1u);
    // Tick 151 reaches the 5 s mark, the period of a 0.2 Hz rate, and brings the second report.
    handle.step();
    ASSERT_TRUE(handle.drain());
    auto all = reports.all();
    ASSERT_EQ(all.size(), 2u) << "the next at 5 s";
    EXPECT_EQ(all[0]->chipTemperature.average, 45.0f);
    EXPECT_EQ(all[0]->leonCssCpuUsage.average, 0.3f);

    dai::SystemInformation hot = handle.systemInformation();
    hot.chipTemperature.upa = 85.1f;
    // The stamps and sequence number set here do not reach the reader, as the final loop checks.
    hot.setTimestampDevice(dai::TimePoint(7s)).setTimestamp(dai::TimePoint(7s)).setSequenceNum(9);
    handle.injectSystemInformation(hot);
    ASSERT_TRUE(handle.drain());
    all = reports.all();
    ASSERT_EQ(all.size(), 3u) << "delivered without another tick";
    EXPECT_EQ(all[2]->chipTemperature.upa, 85.1f);
    hot.leonMssCpuUsage.average = 0.96f;
    // setSystemInformation changes what later periodic reports hold; 150 more ticks reach the 10 s
    // mark and bring exactly one more report.
    handle.setSystemInformation(hot);
    handle.step(150);
    ASSERT_TRUE(handle.drain());
    all = reports.all();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[3]->leonMssCpuUsage.average, 0.96f);
    // All four reports, the injected one included, arrive with zero stamps and sequence number.
    for (const auto& report : all) {
        EXPECT_EQ(report->getTimestampDevice(), dai::TimePoint{});
        EXPECT_EQ(report->getTimestamp(), dai::TimePoint{});
        EXPECT_EQ(report->getSequenceNum(), 0);
    }
}

} // namespace
} // namespace kx::test
