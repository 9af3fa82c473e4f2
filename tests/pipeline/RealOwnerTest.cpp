// The pipeline over the kx.oriel object itself, the one instantiation the external makes: it
// builds, and it runs over a box's members before the camera is opened.
#include "pipeline_oneapi_tbb.h"

#include "external/MaxDepthSensor.h"
#include "external/OwnClassHost.h"
#include "max/ConsoleStream.h"
#include "pipeline/PipelineFixture.h"
#include "platform/max/Host.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <memory>

template class kx::Sensor::Pipeline<MaxDepthSensor, kx::utility::logger>;

namespace {

using RealPipeline = kx::Sensor::Pipeline<MaxDepthSensor, kx::utility::logger>;

class RealOwner : public testing::Test {
protected:
    // The pipeline runs over the object's own members, so the class is the one of this
    // binary's code.
    static void SetUpTestSuite()
    {
        host = kx::test::registerOwnClass();
        ASSERT_TRUE(host);
        kx::test::registerDeviceFrames();
    }

    static inline kxhost::Host* host = nullptr;
};

// The object's output types and depth scale reach the stages: long depth in metres, long
// infrared, and a point cloud of zeros while the camera has published no ray table.
TEST_F(RealOwner, RunsOverTheObjectsMembers)
{
    auto box = host->newBox("kx.oriel gldepth @depthmap 1 @irmap 1 @pointcloud 1 @distmeter 0");
    ASSERT_TRUE(box);
    MaxDepthSensor& object = kx::test::sensorOf(box);
    // The outputs as the output attributes describe them, whichever handlers ran.
    ASSERT_EQ(object.updateMOPAttributes(), 0);
    auto pipeline = std::make_unique<RealPipeline>(object, object.consoleError);

    pipeline->push(kx::test::depthAndInfrared(kx::test::keyOf(1), {16, 4}, 1234, 255));
    const auto until = std::chrono::steady_clock::now() + kx::test::deadline;
    RealPipeline::OutputSet set;
    while (set.flags == kx::media::FrameType::none && std::chrono::steady_clock::now() < until)
        set = pipeline->take();
    ASSERT_EQ(set.flags.value(), 0x1 | 0x4 | 0x10);

    EXPECT_EQ(set.depth.image.type(), CV_32SC1);
    EXPECT_EQ(cv::countNonZero(kx::test::pixels(set.depth) != 1234), 0);
    EXPECT_EQ(set.ir.image.type(), CV_32SC1);
    EXPECT_EQ(cv::countNonZero(kx::test::pixels(set.ir) != 13500), 0);
    EXPECT_EQ(set.pointcloud.image.type(), CV_32FC3);
    EXPECT_EQ(cv::countNonZero(kx::test::pixels(set.pointcloud).reshape(1) != 0), 0);
    pipeline.reset();
}

} // namespace
