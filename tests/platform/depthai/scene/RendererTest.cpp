// The renderer's cache and animation, and the infrared images' light.
#include <gtest/gtest.h>

#include "SceneFixture.h"

namespace kx::test {
namespace {

using daisim::scene::ColorGains;
using daisim::scene::InfraredLight;
using daisim::scene::RigPose;
using daisim::scene::SceneRenderer;

bool same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(RendererCache, CastsAStaticSceneOncePerConfiguration)
{
    SceneRenderer renderer;
    const auto color = colorCamera({320, 180});
    const cv::Mat first = renderer.color(color);
    renderer.depth(color);
    EXPECT_EQ(renderer.casts(), 1u);
    // Frames of a static scene are the cached images themselves.
    renderer.setTick(7);
    renderer.setRigPose({});
    EXPECT_EQ(renderer.color(color).data, first.data);
    EXPECT_EQ(renderer.casts(), 1u);

    renderer.infrared(rectifiedRight({320, 200}));
    EXPECT_EQ(renderer.casts(), 2u);

    // New gains shade the same hits again, brighter.
    const cv::Mat brighter = renderer.color(color, ColorGains{1.5, 1.5, 1.5});
    EXPECT_EQ(renderer.casts(), 2u);
    EXPECT_GT(cv::mean(brighter.rowRange(0, 180))[0], cv::mean(first.rowRange(0, 180))[0] * 1.3);

    // A new pose casts again, on the next request.
    renderer.setRigPose({0, 0, 10, {0, 0, 0}});
    EXPECT_EQ(renderer.casts(), 2u);
    EXPECT_FALSE(same(renderer.color(color), first));
    EXPECT_EQ(renderer.casts(), 3u);
}

TEST(RendererAnimation, MovesTheSphereRoundItsOrbitOncePerCycle)
{
    const auto camera = rectifiedRight({320, 200});
    daisim::scene::Scene scene = daisim::scene::defaultScene();
    SceneRenderer still(scene);
    scene.spheres[0].orbit = daisim::scene::Orbit{4, 300};
    SceneRenderer moving(scene);

    const cv::Mat atRest = still.depth(camera);
    EXPECT_TRUE(same(moving.depth(camera), atRest));

    // A quarter turn later the sphere is 300 mm left and 300 mm further away.
    moving.setTick(1);
    const cv::Mat quarter = moving.depth(camera);
    const cv::Vec3d center(-600, 100, 1800);
    const cv::Point pixel(project(camera, center));
    const auto z = sphereZ({0, 0, 0}, camera.intrinsics.inv() * cv::Vec3d(pixel.x, pixel.y, 1), center, 250);
    ASSERT_TRUE(z.has_value());
    EXPECT_NEAR(quarter.at<std::uint16_t>(pixel), *z, 0.5);
    EXPECT_FALSE(same(quarter, atRest));

    moving.setTick(4);
    EXPECT_TRUE(same(moving.depth(camera), atRest));
}

// The top rows of a 640 x 400 right image, which show only the back wall.
cv::Mat wallRows(const cv::Mat& image)
{
    return image.rowRange(0, 60);
}

TEST(Infrared, ShowsTheAlbedoLiftedByTheFloodLight)
{
    const auto camera = rectifiedRight({640, 400});
    SceneRenderer renderer;
    const cv::Mat dark = wallRows(renderer.infrared(camera));
    EXPECT_EQ(cv::countNonZero(dark == 60) + cv::countNonZero(dark == 200), dark.total());
    EXPECT_GT(cv::countNonZero(dark == 60), dark.total() / 4);

    const cv::Mat flooded = wallRows(renderer.infrared(camera, InfraredLight{0, 1, 1}));
    EXPECT_TRUE(same(flooded == 120, dark == 60));
    EXPECT_TRUE(same(flooded == 255, dark == 200));
}

TEST(Infrared, DotsAreFixedInTheRig)
{
    const auto camera = rectifiedRight({640, 400});
    SceneRenderer renderer;
    const auto dots = [&] {
        cv::Mat plain, dotted, diff;
        renderer.infrared(camera).convertTo(plain, CV_16S);
        renderer.infrared(camera, InfraredLight{0.25, 0, 1}).convertTo(dotted, CV_16S);
        cv::subtract(dotted, plain, diff);
        return wallRows(diff).clone();
    };
    const cv::Mat atRest = dots();
    // Each dot adds a quarter of its full brightness; a few percent of pixels carry one.
    EXPECT_EQ(cv::countNonZero(atRest == 0) + cv::countNonZero(atRest == 50), atRest.total());
    EXPECT_GT(cv::countNonZero(atRest), atRest.total() / 50);
    EXPECT_LT(cv::countNonZero(atRest), atRest.total() / 5);

    // Slid along the wall, the rig sees other squares but the same dots.
    const cv::Mat wallBefore = wallRows(renderer.infrared(camera)).clone();
    renderer.setRigPose({0, 0, 0, {125, 0, 0}});
    EXPECT_FALSE(same(wallRows(renderer.infrared(camera)), wallBefore));
    EXPECT_TRUE(same(dots(), atRest));
}

} // namespace
} // namespace kx::test
