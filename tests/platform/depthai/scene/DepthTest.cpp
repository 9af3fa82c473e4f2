// Depth against the analytic scene: the back wall, the sphere and the range filter.
#include <string>

#include <gtest/gtest.h>

#include "SceneFixture.h"

namespace kx::test {
namespace {

using daisim::scene::DepthRange;
using daisim::scene::SceneRenderer;

// A stream size and one pixel in it that sees the back wall.
struct WallCase {
    cv::Size size;
    cv::Point pixel;
};

class WallDepth : public ::testing::TestWithParam<WallCase> {};

TEST_P(WallDepth, IsExactlyThreeMetres)
{
    SceneRenderer renderer;
    // Depth must be 16-bit, single channel and at the requested size, and a wall pixel must read
    // exactly 3000, the wall's Z in millimetres.
    const cv::Mat depth = renderer.depth(rectifiedRight(GetParam().size));
    ASSERT_EQ(depth.type(), CV_16UC1);
    ASSERT_EQ(depth.size(), GetParam().size);
    EXPECT_EQ(depth.at<std::uint16_t>(GetParam().pixel), 3000);
}

// The wall pixels scale with the stream size, so (1100,150) at 1280x800 becomes (550,75) at
// 640x400. The pixel (20,20) probes near the corner.
INSTANTIATE_TEST_SUITE_P(Sizes, WallDepth,
                         ::testing::Values(WallCase{{1280, 800}, {1100, 150}}, WallCase{{1280, 800}, {20, 20}},
                                           WallCase{{1280, 720}, {640, 100}}, WallCase{{640, 400}, {550, 75}}),
                         [](const auto& info) {
                             // This yields names such as Pixel1100x150Of1280x800.
                             const WallCase& c = info.param;
                             return "Pixel" + std::to_string(c.pixel.x) + "x" + std::to_string(c.pixel.y) + "Of" +
                                    std::to_string(c.size.width) + "x" + std::to_string(c.size.height);
                         });

// Pixels on the sphere, from its middle to near its rim, against the sphere's equation.
TEST(SphereDepth, MatchesTheAnalyticZ)
{
    const auto camera = rectifiedRight();
    SceneRenderer renderer;
    const cv::Mat depth = renderer.depth(camera);
    // This is the default scene's sphere centre; its radius, 250, is passed to sphereZ below.
    const cv::Vec3d center(-300, 100, 1500);
    const cv::Point2d middle = project(camera, center);
    // The inverse intrinsics turn a pixel into a ray direction from the camera origin, which
    // sphereZ intersects with the sphere.
    const cv::Matx33d inverse = camera.intrinsics.inv();
    for (const cv::Point offset : {cv::Point(0, 0), cv::Point(90, 0), cv::Point(0, -120), cv::Point(-60, 60)}) {
        const cv::Point pixel = cv::Point(middle) + offset;
        const auto z = sphereZ({0, 0, 0}, inverse * cv::Vec3d(pixel.x, pixel.y, 1), center, 250);
        ASSERT_TRUE(z.has_value()) << pixel;
        EXPECT_NEAR(depth.at<std::uint16_t>(pixel), *z, 0.5) << pixel;
        // Every hit is nearer than the centre's Z of 1500, because the camera sees the sphere's
        // front surface.
        EXPECT_LT(*z, 1500) << pixel;
    }
}

// Holds the expected wall depth after filtering and whether the sphere's middle pixel survives.
// The nearest point is 1500 - 250 = 1250, so the range 1200-1300 keeps it and the range starting
// at 1300 drops it.
struct RangeCase {
    DepthRange range;
    std::uint16_t wall;
    std::uint16_t sphereMiddle; // 0 or the depth at the sphere's nearest point
};

class RangeFilter : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeFilter, ZeroesDepthsOutsideTheRange)
{
    const auto camera = rectifiedRight();
    SceneRenderer renderer;
    const cv::Mat depth = renderer.depth(camera, GetParam().range);
    const cv::Point middle(project(camera, cv::Vec3d(-300, 100, 1500)));
    EXPECT_EQ(depth.at<std::uint16_t>(cv::Point(1100, 150)), GetParam().wall);
    EXPECT_EQ(depth.at<std::uint16_t>(middle) != 0, GetParam().sphereMiddle != 0);
}

// Both ends of the range are inclusive. {3000,3000} keeps the wall at 3000, while {3001,10000} and
// {0,2999} zero it.
INSTANTIATE_TEST_SUITE_P(Ranges, RangeFilter,
                         ::testing::Values(RangeCase{{0, 65535}, 3000, 1}, RangeCase{{3000, 3000}, 3000, 0},
                                           RangeCase{{3001, 10000}, 0, 0}, RangeCase{{0, 2999}, 0, 1},
                                           RangeCase{{1300, 10000}, 3000, 0}, RangeCase{{1200, 1300}, 0, 1}),
                         [](const auto& info) {
                             const DepthRange& r = info.param.range;
                             return "From" + std::to_string(r.minRange) + "To" + std::to_string(r.maxRange);
                         });

TEST(Depth, IsZeroWhereNothingIsHit)
{
    // A default Scene has no wall behind the sphere, so any ray that misses the sphere gives 0.
    daisim::scene::Scene scene; // an empty room
    scene.spheres.push_back({{0, 0, 1000}, 100, {}, std::nullopt});
    SceneRenderer renderer(scene);
    const auto camera = rectifiedRight();
    const cv::Mat depth = renderer.depth(camera);
    EXPECT_EQ(depth.at<std::uint16_t>(0, 0), 0);
    const cv::Point middle(project(camera, cv::Vec3d(0, 0, 1000)));
    // The middle pixel hits the sphere's nearest point: centre Z 1000 minus radius 100 gives 900.
    EXPECT_EQ(depth.at<std::uint16_t>(middle), 900);
}

} // namespace
} // namespace kx::test
