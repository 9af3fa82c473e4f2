// The rig pose moves every camera together: the floor (Y = +1000) shows where the pose
// puts it.
#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "SceneFixture.h"

namespace kx::test {
namespace {

using daisim::scene::RigPose;
using daisim::scene::SceneRenderer;

constexpr double degrees = M_PI / 180.0;

struct FloorCase {
    std::string name;
    RigPose pose;
    cv::Point pixel;
    // Z of the floor at the pixel, from its normalised ray (x, y, 1).
    std::function<double(double x, double y)> z;
};

class FloorUnderPose : public ::testing::TestWithParam<FloorCase> {};

TEST_P(FloorUnderPose, LiesWhereThePosePutsIt)
{
    const FloorCase& c = GetParam();
    const auto camera = rectifiedRight();
    SceneRenderer renderer;
    renderer.setRigPose(c.pose);
    const cv::Vec3d ray = camera.intrinsics.inv() * cv::Vec3d(c.pixel.x, c.pixel.y, 1);
    EXPECT_NEAR(renderer.depth(camera).at<std::uint16_t>(c.pixel), c.z(ray[0], ray[1]), 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Poses, FloorUnderPose,
    ::testing::Values(
        FloorCase{"rest", {}, {641, 748}, [](double, double y) { return 1000 / y; }},
        FloorCase{"lowered", {0, 0, 0, {0, 300, 0}}, {641, 748}, [](double, double y) { return 700 / y; }},
        // Turning about the vertical leaves the floor's height alone.
        FloorCase{"yawed", {0, 0, 30, {0, 0, 0}}, {641, 748}, [](double, double y) { return 1000 / y; }},
        // Rolled a quarter turn clockwise, the floor is on the picture's right.
        FloorCase{"rolled", {90, 0, 0, {0, 0, 0}}, {991, 398}, [](double x, double) { return 1000 / x; }},
        FloorCase{"looking down", {0, -20, 0, {0, 0, 0}}, {641, 398},
                  [](double, double y) { return 1000 / (std::cos(20 * degrees) * y + std::sin(20 * degrees)); }},
        // Looking up, the same pixel sees the wall instead, 3 m ahead along the world's Z.
        FloorCase{"looking up", {0, 20, 0, {0, 0, 0}}, {641, 748},
                  [](double, double y) { return 3000 / (std::sin(20 * degrees) * y + std::cos(20 * degrees)); }}),
    [](const auto& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(RigPose, DownIsTheWorldsYInTheRigsFrame)
{
    EXPECT_LT(cv::norm(daisim::scene::downInRig({}) - cv::Vec3d(0, 1, 0)), 1e-12);
    // Rolled a quarter turn clockwise, down is along the rig's +X.
    EXPECT_LT(cv::norm(daisim::scene::downInRig({90, 0, 0, {0, 0, 0}}) - cv::Vec3d(1, 0, 0)), 1e-12);
    // Pitched down, down leans towards the view direction.
    const cv::Vec3d pitched = daisim::scene::downInRig({0, -30, 0, {0, 0, 0}});
    EXPECT_LT(cv::norm(pitched - cv::Vec3d(0, std::cos(30 * degrees), std::sin(30 * degrees))), 1e-12);
}

} // namespace
} // namespace kx::test
