// Gravity read from a simulated camera's accelerometer as the rig is turned.
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "platform/depthai/StreamFixture.h"
#include "sensor/CameraSockets.h"
#include "sensor/Gravity.h"

namespace kx::test {
namespace {

using kx::Sensor::AlignData;
using kx::Sensor::readGravity;

// A camera that streams only its accelerometer, and its calibration read for an alignment.
class Gravity : public SimRegistry {
protected:
    void open(const std::function<void(daisim::DeviceSpec&)>& change = {})
    {
        handle.emplace(addDevice(change));
        StreamGraph graph;
        graph.color = graph.depth = false;
        graph.imu = true;
        device.emplace(graph.build(), info(handle->mxid()));
        imu = device->getOutputQueue("imu", 8, false);
    }
    kx::Sensor::Calibration calibration(AlignData align)
    {
        kx::Sensor::Calibration read;
        kx::Sensor::readCalibration(read, device->readCalibration(),
                                    align, kx::Sensor::findCameraSockets(device->getConnectedCameraFeatures()),
                                    {640, 400}, {1280, 720});
        return read;
    }
    // The next batch of samples, waiting on the queue.
    void tick(int ticks = 1)
    {
        handle->step(ticks);
        ASSERT_TRUE(handle->drain());
    }

    std::optional<daisim::DeviceHandle> handle;
    std::optional<dai::Device> device;
    std::shared_ptr<dai::DataOutputQueue> imu;
};

// What readGravity gives for a rig pitched by `degrees` (positive turns the view up, as
// the simulator turns it): a level rig reads (0, -1, 0).
Eigen::Vector3d pitched(double degrees)
{
    const double a = degrees * std::numbers::pi / 180;
    return {0, -std::cos(a), -std::sin(a)};
}

TEST_F(Gravity, FollowsTheRigAndUsesOnlyTheNewestSample)
{
    open();
    const auto off = calibration(AlignData::off);
    EXPECT_EQ(readGravity(imu, off), std::nullopt) << "nothing waiting yet";
    tick(2);
    auto level = readGravity(imu, off);
    ASSERT_TRUE(level);
    EXPECT_LT((*level - Eigen::Vector3d(0, -1, 0)).norm(), 1e-5) << level->transpose();
    EXPECT_NEAR(level->norm(), 1.0, 1e-12);

    // Three batches wait; only the last sample of the newest counts.
    handle->setRigPose({0, 10, 0, {0, 0, 0}});
    tick();
    handle->setRigPose({0, -20, 0, {0, 0, 0}});
    tick(2);
    auto tilted = readGravity(imu, off);
    ASSERT_TRUE(tilted);
    EXPECT_LT((*tilted - pitched(-20)).norm(), 1e-5) << tilted->transpose();
    EXPECT_EQ(readGravity(imu, off), std::nullopt) << "the older samples went with it";
}

TEST_F(Gravity, AlignedToColourReadsInTheColourCamerasFrame)
{
    open();
    const auto off = calibration(AlignData::off);
    const auto color = calibration(AlignData::color);
    const auto colorcpu = calibration(AlignData::colorcpu);
    handle->setRigPose({5, 25, 0, {0, 0, 0}});
    // The rig stands still: every batch holds the same sample, and each read takes one.
    tick(2);
    const auto inRight = readGravity(imu, off);
    tick();
    const auto inColor = readGravity(imu, color);
    tick();
    const auto inColorCpu = readGravity(imu, colorcpu);
    ASSERT_TRUE(inRight && inColor && inColorCpu);
    EXPECT_GT((*inRight - *inColor).norm(), 1e-4) << "the colour camera is turned against the right one";
    EXPECT_LT((*inColor - *inColorCpu).norm(), 1e-12);
    EXPECT_NEAR(inColor->norm(), 1.0, 1e-12);
}

TEST_F(Gravity, AZeroSampleStaysZero)
{
    open([](daisim::DeviceSpec& s) { s.faults.imu.zeros = true; });
    tick(2);
    EXPECT_EQ(readGravity(imu, calibration(AlignData::off)), Eigen::Vector3d::Zero().eval());
}

// A queue closed under the poller says which stream closed, also where the library's own
// text is empty (the queue closed on its own, before its reader met a link failure).
TEST_F(Gravity, NoStreamGivesNoValueAndAClosedStreamIsNamed)
{
    for (const bool disconnect : {false, true}) {
        SCOPED_TRACE(disconnect ? "device gone" : "the queue closed by the host");
        device.reset();
        daisim::registry().clear();
        open();
        const auto off = calibration(AlignData::off);
        EXPECT_EQ(readGravity(nullptr, off), std::nullopt);
        tick(2);
        if (disconnect)
            handle->disconnect();
        else
            imu->close();
        try {
            readGravity(imu, off);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("Inertial stream imu closed", 0), 0u) << text;
            EXPECT_EQ(text == "Inertial stream imu closed", !disconnect) << text << ": the library's reason follows";
        }
    }
}

TEST(GravityConstant, IsAHalfTurnAboutZ)
{
    const Eigen::Vector3d turned = kx::Sensor::zHalfTurn * Eigen::Vector3d(1, 2, 3);
    EXPECT_LT((turned - Eigen::Vector3d(-1, -2, 3)).norm(), 1e-12);
}

} // namespace
} // namespace kx::test
