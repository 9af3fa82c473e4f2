// Depth as the stereo engine measures it: disparity steps, what the left camera cannot
// see, and too little texture for the confidence threshold.
#include <gtest/gtest.h>

#include "SceneFixture.h"

namespace kx::test {
namespace {

using daisim::scene::InfraredLight;
using daisim::scene::Realism;
using daisim::scene::SceneRenderer;
using daisim::scene::StereoSettings;

StereoSettings at(Realism realism)
{
    StereoSettings settings;
    settings.realism = realism;
    return settings;
}

TEST(StereoDepth, ExactRealismIsTheTrueDepth)
{
    const auto pair = daisim::stereoPair(oakdCalibration(), {320, 200});
    SceneRenderer renderer;
    const cv::Mat exact = renderer.depth(pair.right);
    StereoSettings settings;
    settings.leftRightCheck = true;
    settings.confidenceThreshold = 0;
    EXPECT_EQ(cv::norm(renderer.depth(pair.right, pair, settings), exact, cv::NORM_INF), 0);
}

TEST(StereoDepth, QuantisedRealismRoundsDisparityToEighthPixels)
{
    const auto pair = daisim::stereoPair(oakdCalibration(), {640, 400});
    SceneRenderer renderer;
    const cv::Mat depth = renderer.depth(pair.right, pair, at(Realism::Quantised));
    const cv::Mat exact = renderer.depth(pair.right);
    const double focalBaseline = pair.focal() * pair.baseline();
    // The measured baseline: 7.48 cm.
    EXPECT_NEAR(focalBaseline, 400 * 74.8, 0.01);
    int moved = 0;
    for (int y = 0; y < depth.rows; ++y)
        for (int x = 0; x < depth.cols; ++x) {
            const double z = depth.at<std::uint16_t>(y, x);
            ASSERT_GT(z, 0) << x << "," << y;
            const double steps = std::round(focalBaseline * 8 / z);
            ASSERT_NEAR(z, focalBaseline * 8 / steps, 0.5) << x << "," << y;
            moved += z != exact.at<std::uint16_t>(y, x);
        }
    EXPECT_GT(moved, depth.total() / 2);
}

TEST(StereoDepth, LeftRightCheckDropsWhatTheLeftCameraCannotSee)
{
    const auto pair = daisim::stereoPair(oakdCalibration(), {1280, 800});
    SceneRenderer renderer;
    StereoSettings settings = at(Realism::Quantised);
    const cv::Mat unchecked = renderer.depth(pair.right, pair, settings);
    settings.leftRightCheck = true;
    const cv::Mat checked = renderer.depth(pair.right, pair, settings);
    EXPECT_EQ(cv::countNonZero(unchecked == 0), 0);

    // The wall at 3 m has a disparity of 20 pixels: the right picture's last 20 columns
    // lie outside the left picture.
    EXPECT_NE(checked.at<std::uint16_t>(50, 1255), 0);
    EXPECT_EQ(checked.at<std::uint16_t>(50, 1265), 0);
    EXPECT_NE(checked.at<std::uint16_t>(50, 5), 0);

    // The sphere hides a band of wall from the left camera on its right side only.
    const cv::Point middle(project(pair.right, cv::Vec3d(-300, 100, 1500)));
    const cv::Mat row = checked.row(middle.y);
    int rightEdge = middle.x, leftEdge = middle.x;
    while (row.at<std::uint16_t>(rightEdge + 1) > 0 && row.at<std::uint16_t>(rightEdge + 1) < 2000)
        ++rightEdge;
    while (row.at<std::uint16_t>(leftEdge - 1) > 0 && row.at<std::uint16_t>(leftEdge - 1) < 2000)
        --leftEdge;
    int band = 0;
    while (row.at<std::uint16_t>(rightEdge + 1 + band) == 0)
        ++band;
    // Disparity of the sphere's rim (about 1.5 m, 40 pixels) less the wall's (20).
    EXPECT_GT(band, 14);
    EXPECT_LT(band, 30);
    EXPECT_GT(row.at<std::uint16_t>(leftEdge - 1), 2000);
}

struct ConfidenceCase {
    bool blankWall; // else the checkered one
    double dots;
    int threshold;
    double minShareLost;
    double maxShareLost;
};

class Confidence : public ::testing::TestWithParam<ConfidenceCase> {};

daisim::scene::Scene blankWall()
{
    daisim::scene::Scene scene;
    scene.planes.push_back({});
    scene.planes[0].material.infrared = 100;
    return scene;
}

// The top rows of a 640 x 400 right image, which show only the back wall.
TEST_P(Confidence, NeedsTextureOrDotsForStrictThresholds)
{
    const ConfidenceCase& c = GetParam();
    const auto pair = daisim::stereoPair(oakdCalibration(), {640, 400});
    SceneRenderer renderer(c.blankWall ? blankWall() : daisim::scene::defaultScene());
    StereoSettings settings = at(Realism::Confidence);
    settings.confidenceThreshold = c.threshold;
    settings.light = InfraredLight{c.dots, 0, 1};
    const cv::Mat wall = renderer.depth(pair.right, pair, settings).rowRange(0, 60);
    const double lost = static_cast<double>(cv::countNonZero(wall == 0)) / wall.total();
    EXPECT_GE(lost, c.minShareLost);
    EXPECT_LE(lost, c.maxShareLost);
}

// A threshold of 50 is what a confidence setting of 0.8 gives.
INSTANTIATE_TEST_SUITE_P(Thresholds, Confidence,
                         ::testing::Values(ConfidenceCase{true, 0, 255, 0, 0}, ConfidenceCase{true, 0, 50, 1, 1},
                                           ConfidenceCase{true, 1, 50, 0, 0.1},
                                           ConfidenceCase{false, 0, 255, 0, 0},
                                           ConfidenceCase{false, 0, 50, 0.4, 0.9}),
                         [](const auto& info) {
                             const ConfidenceCase& c = info.param;
                             return std::string(c.blankWall ? "BlankWall" : "CheckeredWall") +
                                    (c.dots > 0 ? "WithDots" : "") + "Threshold" + std::to_string(c.threshold);
                         });

} // namespace
} // namespace kx::test
