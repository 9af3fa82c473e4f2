// Depth from a simulated camera turned into points through the ray table: the test room's
// back wall stands at Z = 3000 mm in the rig's frame.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EigenMatchers.h"
#include "platform/depthai/StreamFixture.h"
#include "sensor/CachedTables.h"

namespace {

using dai::CameraBoardSocket;
using kx::Sensor::AlignData;
using kx::test::IsNear;

class PointCloudWall : public kx::test::SimRegistry {};

TEST_F(PointCloudWall, PointsOfTheBackWallLieOnItInTheSensorsPose)
{
    auto handle = addDevice(); // step mode, exact depth, the test room
    kx::test::StreamGraph graph;
    graph.color = false;
    dai::Device device(graph.build(), info(handle.mxid()));
    kx::test::Received<dai::MessageGroup> sync(device.getOutputQueue("sync", 0, false));
    handle.step(1);
    ASSERT_TRUE(handle.drain());
    ASSERT_EQ(sync.all().size(), 1u);
    const auto frame = kx::test::member(sync.all()[0], "\x01");
    ASSERT_NE(frame, nullptr);
    const cv::Mat depth = kx::test::pixels(*frame);
    ASSERT_EQ(depth.size(), cv::Size(640, 400));

    kx::Sensor::Calibration calibration;
    kx::Sensor::readCalibration(calibration, device.readCalibration(), AlignData::depth,
                                {CameraBoardSocket::CAM_A, CameraBoardSocket::CAM_B, CameraBoardSocket::CAM_C},
                                {640, 400}, {0, 0});
    // The rectified right camera at 640x400, which the depth image is in.
    const float f = 400, cx = 320.625f, cy = 199.25f;

    Eigen::Affine3f turned = Eigen::Affine3f::Identity();
    turned.rotate(Eigen::AngleAxisf(0.2f, Eigen::Vector3f::UnitX()));
    turned.translation() << 0, 1200, -400;
    for (const Eigen::Affine3f& pose : {Eigen::Affine3f(Eigen::Affine3f::Identity()), turned}) {
        kx::Sensor::CachedTables cache;
        cache.updatePointCloudLUT(true, calibration, AlignData::depth, pose);
        const auto tables = cache.pointCloud();
        const cv::Mat lut = tables.lut.getMat(cv::ACCESS_READ);
        ASSERT_EQ(lut.size(), depth.size());
        // The top hundred rows see nothing but the wall; exact depth is whole millimetres.
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < depth.cols; ++x) {
                const cv::Vec3f ray = lut.at<cv::Vec3f>(y, x);
                const Eigen::Vector3f point =
                    static_cast<float>(depth.at<std::uint16_t>(y, x)) * Eigen::Vector3f(ray[0], ray[1], ray[2]) +
                    tables.translation;
                const Eigen::Vector3f onWall(3000 * (x - cx) / f, 3000 * (y - cy) / f, 3000);
                ASSERT_THAT(point, IsNear(Eigen::Vector3f(pose * onWall), 2.0f)) << x << "," << y;
            }
        }
    }
}

} // namespace
