// The point-cloud ray table and the cache that holds it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "EigenMatchers.h"
#include "SensorFixture.h"
#include "sensor/CachedTables.h"
#include "sensor/PointCloudTable.h"

namespace {

using dai::CameraBoardSocket;
using kx::Sensor::AlignData;
using kx::Sensor::CachedTables;
using kx::Sensor::Calibration;
using kx::test::IsNear;

const kx::Sensor::CameraSockets sockets{CameraBoardSocket::CAM_A, CameraBoardSocket::CAM_B, CameraBoardSocket::CAM_C};

// Reads the three floats stored at row y, column x; OpenCV indexes by (row, column), so callers
// pass y before x.
Eigen::Vector3f at(const cv::Mat& table, int y, int x)
{
    const auto v = table.at<cv::Vec3f>(y, x);
    return {v[0], v[1], v[2]};
}

// The table between pixels: it is affine in the pixel position, so this is exact.
Eigen::Vector3f bilinear(const cv::Mat& table, float x, float y)
{
    // The casts truncate, which is the floor for the non-negative positions used here. The point
    // must lie left of the last column and above the last row, because the next pixel is read too.
    // For cx = 320.625: x0 = 320 and fx = 0.625.
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const float fx = x - x0, fy = y - y0;
    return (1 - fy) * ((1 - fx) * at(table, y0, x0) + fx * at(table, y0, x0 + 1)) +
           fy * ((1 - fx) * at(table, y0 + 1, x0) + fx * at(table, y0 + 1, x0 + 1));
}

class PointCloudTable : public kx::test::SimCalibration {
protected:
    // Reads the oakd preset's calibration for the given alignment, with a 640x400 mono size and a
    // 1280x720 colour size. Each call clears the simulator's registry, because calibration() goes
    // through readDevice.
    static Calibration read(AlignData align)
    {
        Calibration c;
        return kx::Sensor::readCalibration(c, calibration("oakd"), align, sockets, {640, 400}, {1280, 720});
    }
};

TEST_F(PointCloudTable, RaysThroughEveryPixelFromTheAlignedCamera)
{
    struct Case {
        AlignData align;
        int width, height;
        float f, cx, cy;
    } cases[] = {
        {AlignData::off, 640, 400, 400, 320.625f, 199.25f},
        {AlignData::depth, 640, 400, 400, 320.625f, 199.25f},
        // On the host, aligned to colour: the colour camera at the colour size.
        {AlignData::colorcpu, 1280, 720, 1000, 642.3333f, 358.8333f},
    };
    for (const auto& c : cases) {
        const auto what = "align " + std::to_string(static_cast<int>(c.align));
        // A fresh cache for each case, so no table from an earlier alignment carries over.
        CachedTables cache;
        cache.updatePointCloudLUT(true, read(c.align), c.align, Eigen::Affine3f::Identity());
        const auto tables = cache.pointCloud();
        ASSERT_EQ(tables.lut.type(), CV_32FC3) << what;
        ASSERT_EQ(tables.lut.cols, c.width) << what;
        ASSERT_EQ(tables.lut.rows, c.height) << what;
        // With the identity pose no offset is reported.
        EXPECT_EQ(tables.translation, Eigen::Vector3f::Zero()) << what;
        const cv::Mat table = tables.lut.getMat(cv::ACCESS_READ);
        // At the principal point the ray is the optical axis. Because cx and cy are fractional,
        // the value is read between pixels.
        EXPECT_THAT(bilinear(table, c.cx, c.cy), IsNear(Eigen::Vector3f(0, 0, 1), 1e-5f)) << what;
        // Three corners and one bottom-row pixel are checked. For depth alignment, pixel (0, 0)
        // gives ((0 - 320.625) / 400, (0 - 199.25) / 400, 1) = (-0.8016, -0.4981, 1), a ray with
        // unit Z rather than unit length.
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{c.width - 1, 0}, std::pair{17, c.height - 1},
                                   std::pair{c.width - 1, c.height - 1}})
            EXPECT_THAT(at(table, y, x), IsNear(Eigen::Vector3f((x - c.cx) / c.f, (y - c.cy) / c.f, 1), 1e-5f))
                << what << " at " << x << "," << y;
    }
}

TEST_F(PointCloudTable, ThePoseTurnsTheRaysAndShiftsThePoints)
{
    const Calibration calibration = read(AlignData::depth);
    Eigen::Affine3f pose = Eigen::Affine3f::Identity();
    pose.rotate(Eigen::AngleAxisf(0.3f, Eigen::Vector3f(1, 2, 3).normalized()));
    pose.translation() << 100, -50, 1200;

    CachedTables cache;
    cache.updatePointCloudLUT(true, calibration, AlignData::depth, pose);
    const auto tables = cache.pointCloud();
    // The pose's translation comes back apart from the table, exactly as set; it is not folded
    // into the rays.
    EXPECT_EQ(tables.translation, Eigen::Vector3f(100, -50, 1200));
    const cv::Mat table = tables.lut.getMat(cv::ACCESS_READ);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{320, 200}, std::pair{639, 399}, std::pair{5, 398}}) {
        const Eigen::Vector3f ray((x - 320.625f) / 400, (y - 199.25f) / 400, 1);
        // Each stored ray is the pinhole ray turned by the pose's rotation alone. A point is depth
        // times ray plus the translation, as the wall test builds it.
        EXPECT_THAT(at(table, y, x), IsNear(Eigen::Vector3f(pose.linear() * ray), 1e-5f)) << x << "," << y;
    }
}

TEST_F(PointCloudTable, IdleAndResetLeaveTheRightTablesBehind)
{
    const Calibration calibration = read(AlignData::depth);
    Eigen::Affine3f pose = Eigen::Affine3f::Identity();
    pose.translation() << 1, 2, 3;

    CachedTables cache;
    // With the table switched off nothing is built and the pose is not recorded, so the
    // translation stays zero.
    cache.updatePointCloudLUT(false, calibration, AlignData::depth, pose);
    EXPECT_TRUE(cache.pointCloud().lut.empty());
    EXPECT_EQ(cache.pointCloud().translation, Eigen::Vector3f::Zero());

    cache.updatePointCloudLUT(true, calibration, AlignData::depth, pose);
    // Fills the undistortion maps by hand, so the reset below can be seen to clear them as well.
    cache.write([](CachedTables::Tables& tables) {
        for (auto& map : tables.undistortMaps)
            map = cv::UMat(4, 4, CV_16SC2);
    });
    ASSERT_FALSE(cache.pointCloud().lut.empty());

    // The reset empties the maps and the ray table but keeps the last translation, (1, 2, 3).
    cache.resetCachedTables();
    cache.read([](const CachedTables::Tables& tables) {
        for (const auto& map : tables.undistortMaps)
            EXPECT_TRUE(map.empty());
        EXPECT_TRUE(tables.pointCloudLut.empty());
        EXPECT_EQ(tables.pointCloudTranslation, Eigen::Vector3f(1, 2, 3));
    });

    // A reset calibration has no pixels: the table stays empty and the pose still counts.
    pose.translation() << 4, 5, 6;
    cache.updatePointCloudLUT(true, Calibration{}, AlignData::colorcpu, pose);
    EXPECT_TRUE(cache.pointCloud().lut.empty());
    EXPECT_EQ(cache.pointCloud().translation, Eigen::Vector3f(4, 5, 6));
}

} // namespace
