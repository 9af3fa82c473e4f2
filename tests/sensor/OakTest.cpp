// The device object before its cameras start: its fresh state, operations that must stay
// silent while idle, and the controls it forwards once its streams are attached.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "platform/depthai/StreamFixture.h"
#include "sensor/ControlValue.h"
#include "sensor/Oak.h"

namespace kx::test {
namespace {

using nlohmann::json;
using std::nullopt;

using kx::Sensor::AlignData;
using kx::Sensor::Oak;

using Pose = Eigen::Transform<float, 3, Eigen::Affine>;

// Compares each field with a default-constructed block: its intrinsics, identity transforms, no
// distortion, a 0 by 0 size and alignment off; `which` names the failing block.
void expectReset(const kx::Sensor::CameraCalibration& block, const char* which)
{
    const kx::Sensor::CameraCalibration reset;
    EXPECT_EQ(block.intrinsics, reset.intrinsics) << which;
    EXPECT_EQ(block.toOther, Eigen::Matrix4f::Identity()) << which;
    EXPECT_EQ(block.fromOther, Eigen::Matrix4f::Identity()) << which;
    EXPECT_TRUE(block.distortion.empty()) << which;
    EXPECT_EQ(block.width, 0) << which;
    EXPECT_EQ(block.height, 0) << which;
    EXPECT_EQ(block.align, AlignData::off) << which;
}

// A small depth block, so that a table would be built if anything built one.
kx::Sensor::Calibration smallCalibration()
{
    kx::Sensor::Calibration c;
    // Row by row: fx 2, cx 2, fy 2, cy 1.5 for a 4 by 3 depth image, and twice those values for an
    // 8 by 6 colour image. Because the two sizes differ, a table's size shows which block it was
    // built from.
    c.depth.intrinsics << 2, 0, 2, 0, 2, 1.5f, 0, 0, 1;
    c.depth.width = 4;
    c.depth.height = 3;
    c.color.intrinsics << 4, 0, 4, 0, 4, 3, 0, 0, 1;
    c.color.width = 8;
    c.color.height = 6;
    return c;
}

TEST(ControlValue, BringsSettingsIntoTheControlsRange)
{
    // controlValue clamps into the uint32 range: negative values become 0, values above 2^32 - 1
    // become 2^32 - 1, and an empty optional stays empty.
    constexpr std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(kx::Sensor::controlValue(std::optional<std::int64_t>{}), nullopt);
    const struct {
        std::int64_t value;
        std::uint32_t expected;
    } wide[] = {
        {0, 0},
        {10000, 10000},
        {-1, 0},
        {std::numeric_limits<std::int64_t>::min(), 0},
        {top, top},
        {std::int64_t{top} + 1, top},
        {std::numeric_limits<std::int64_t>::max(), top},
    };
    for (const auto& c : wide)
        EXPECT_EQ(kx::Sensor::controlValue(std::optional<std::int64_t>{c.value}), c.expected) << c.value;
    EXPECT_EQ(kx::Sensor::controlValue(std::optional<std::int32_t>{800}), 800u);
    EXPECT_EQ(kx::Sensor::controlValue(std::optional<std::int32_t>{std::numeric_limits<std::int32_t>::min()}), 0u);
    EXPECT_EQ(kx::Sensor::controlValue(std::optional<std::int32_t>{std::numeric_limits<std::int32_t>::max()}),
              static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()));
}

TEST(Oak, StartsIdleWithNothingOpenAndNothingCached)
{
    const Sensor::DriverSettings settings;
    // A fresh Oak keeps only the settings pointer; no device, pipeline nodes, queues or tables
    // exist until a start.
    const Oak oak(&settings);
    EXPECT_EQ(oak.settings, &settings);
    EXPECT_FALSE(oak.started);
    EXPECT_EQ(oak.device, nullptr);
    EXPECT_TRUE(oak.pipeline.getAllNodes().empty());
    EXPECT_TRUE(oak.pipeline.getConnections().empty());
    expectReset(oak.calibration.depth, "depth");
    expectReset(oak.calibration.color, "color");
    expectReset(oak.calibration.imu, "imu");
    // The cached tables are checked through cache.read, which hands them to the callback.
    oak.cache.read([](const kx::Sensor::CachedTables::Tables& tables) {
        for (const auto& map : tables.undistortMaps)
            EXPECT_TRUE(map.empty());
        EXPECT_TRUE(tables.pointCloudLut.empty());
        EXPECT_EQ(tables.pointCloudTranslation, Eigen::Vector3f::Zero());
    });
    EXPECT_EQ(oak.deviceStore, nullptr);
    EXPECT_EQ(oak.syncQueue, nullptr);
    EXPECT_EQ(oak.depthConfigQueue, nullptr);
    EXPECT_EQ(oak.monoControlQueue, nullptr);
    EXPECT_EQ(oak.stereoConfig, nullptr);
    EXPECT_EQ(oak.colorControlQueue, nullptr);
    EXPECT_EQ(oak.imuQueue, nullptr);
    EXPECT_EQ(oak.sysinfoQueue, nullptr);
}

TEST(Oak, BuildsNoTableWhileIdle)
{
    Oak oak(nullptr);
    oak.calibration = smallCalibration();
    // Each alignment is tried with a non-zero translation, yet with `started` false no table is
    // built and the translation stays zero.
    for (auto align : {AlignData::off, AlignData::depth, AlignData::color, AlignData::colorcpu})
        oak.updatePointCloudLUT(align, Pose(Eigen::Translation3f(1, 2, 3)));
    const auto tables = oak.cache.pointCloud();
    EXPECT_TRUE(tables.lut.empty());
    EXPECT_EQ(tables.translation, Eigen::Vector3f::Zero());
}

TEST(Oak, BuildsTheTableOfTheAlignedBlockOnceStarted)
{
    Oak oak(nullptr);
    oak.calibration = smallCalibration();
    oak.started = true;
    // colorcpu builds from the colour block, so the table is 8 by 6 (cv::Size is width then
    // height), and the pose's translation (1, 2, 3) is stored with it.
    oak.updatePointCloudLUT(AlignData::colorcpu, Pose(Eigen::Translation3f(1, 2, 3)));
    auto tables = oak.cache.pointCloud();
    EXPECT_EQ(tables.lut.size(), cv::Size(8, 6));
    EXPECT_EQ(tables.translation, Eigen::Vector3f(1, 2, 3));

    // Depth alignment switches to the 4 by 3 depth block, and the identity pose replaces the
    // stored translation with zero.
    oak.updatePointCloudLUT(AlignData::depth, Pose::Identity());
    tables = oak.cache.pointCloud();
    EXPECT_EQ(tables.lut.size(), cv::Size(4, 3));
    EXPECT_EQ(tables.translation, Eigen::Vector3f::Zero());

    oak.resetCachedTables();
    EXPECT_TRUE(oak.cache.pointCloud().lut.empty());
}

// An Oak holding a simulated camera with the driver's streams, as a start leaves it, but
// with `started` as each case sets it.
class OakStreams : public SimRegistry {
public:
    // The members are built in the order they are declared: the handle, then the settings, then
    // the Oak that points to them. The device runs a graph with IMU and control streams, and
    // depthIlluminator starts true so that the projector test must clear it.
    OakStreams() : handle(addDevice({}, "oakdpro")), oak(&settings)
    {
        StreamGraph graph;
        graph.imu = true;
        oak.device = std::make_unique<dai::Device>(graph.build(), info(handle.mxid()));
        oak.colorControlQueue = oak.device->getInputQueue("colorControl");
        oak.monoControlQueue = oak.device->getInputQueue("monoControl");
        oak.hardwareProfile.cap.depthIlluminator = true;
    }

    json received() const { return controlsReceived(handle); }

    daisim::DeviceHandle handle;
    Sensor::DriverSettings settings;
    Oak oak;
};

TEST_F(OakStreams, SendsNothingWhileIdle)
{
    // While idle, each setter returns false and nothing reaches the camera, including the cases
    // with no value at all.
    EXPECT_FALSE(oak.setColorExposure(10000, nullopt));
    EXPECT_FALSE(oak.setColorExposure(nullopt, nullopt));
    EXPECT_FALSE(oak.setMonoExposure(10000, 800));
    EXPECT_FALSE(oak.setPowerFrequency(1));
    oak.setWhiteBalance(4500);
    oak.setWhiteBalance(nullopt);
    EXPECT_FALSE(oak.readGravity());
    EXPECT_EQ(received(), json::array());
}

TEST_F(OakStreams, SendsNothingOnStreamsThatAreNotOpen)
{
    // Started, but with both control queues dropped: each setter again returns false and nothing
    // is sent.
    oak.started = true;
    oak.colorControlQueue.reset();
    oak.monoControlQueue.reset();
    EXPECT_FALSE(oak.setColorExposure(10000, nullopt));
    EXPECT_FALSE(oak.setMonoExposure(10000, nullopt));
    EXPECT_FALSE(oak.setPowerFrequency(2));
    oak.setWhiteBalance(4500);
    EXPECT_FALSE(oak.readGravity());
    EXPECT_EQ(received(), json::array());
}

TEST_F(OakStreams, SendsEachControlOnItsOwnStreamInTheControlsRange)
{
    oak.started = true;
    const auto manual = [](std::uint32_t us, std::uint32_t iso) {
        return json{{"manualExposure", {{"exposureTimeUs", us}, {"sensitivityIso", iso}}}};
    };
    // From these three calls: a colour exposure with no ISO goes out with 800, the mono values
    // become 2^32 - 1 µs and ISO 0, and -1 µs becomes 0.
    EXPECT_TRUE(oak.setColorExposure(10000, nullopt));
    EXPECT_TRUE(oak.setMonoExposure(std::numeric_limits<std::int64_t>::max(), -5));
    EXPECT_TRUE(oak.setColorExposure(-1, 1600));
    // Each stream has a writer of its own: the order holds within a stream only.
    std::map<std::string, json> byStream;
    // Entries are grouped by stream name, because sends on different streams may reach the camera
    // in any order.
    for (const auto& entry : received())
        byStream[entry[0].get<std::string>()].push_back(entry[1]);
    EXPECT_EQ(byStream["colorControl"], json::array({manual(10000, 800), manual(0, 1600)}));
    EXPECT_EQ(byStream["monoControl"], json::array({manual(std::numeric_limits<std::uint32_t>::max(), 0)}));
}

TEST_F(OakStreams, SwitchesProjectorsOnlyWithAnOpenDeviceThatHasThem)
{
    // Without depthIlluminator the brightness calls leave both masks at 0.
    oak.hardwareProfile.cap.depthIlluminator = false;
    oak.setIrDotBrightness(0.5f);
    oak.setIrFloodBrightness(0.25f);
    EXPECT_EQ(handle.projector().dotMask, 0);
    EXPECT_EQ(handle.projector().floodMask, 0);

    oak.hardwareProfile.cap.depthIlluminator = true;
    // With the flag set but no device, the calls still change nothing.
    auto device = std::move(oak.device);
    oak.setIrDotBrightness(0.5f);
    oak.setIrFloodBrightness(0.25f);
    EXPECT_EQ(handle.projector().dotMask, 0);
    EXPECT_EQ(handle.projector().floodMask, 0);

    oak.device = std::move(device);
    oak.setIrDotBrightness(0.5f);
    oak.setIrFloodBrightness(0.25f);
    // With both an open device and the flag, the intensities arrive as given and each mask reads
    // back as -1.
    const auto p = handle.projector();
    EXPECT_EQ(p.dotIntensity, 0.5f);
    EXPECT_EQ(p.dotMask, -1);
    EXPECT_EQ(p.floodIntensity, 0.25f);
    EXPECT_EQ(p.floodMask, -1);
}

} // namespace
} // namespace kx::test
