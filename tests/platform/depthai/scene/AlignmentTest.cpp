// Colour and depth aligned to colour: one camera model, the colour lens applied, Z in
// the colour camera's frame.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "SceneFixture.h"

namespace kx::test {
namespace {

using daisim::scene::SceneRenderer;

cv::Mat bgr(const cv::Mat& nv12)
{
    cv::Mat out;
    cv::cvtColor(nv12, out, cv::COLOR_YUV2BGR_NV12);
    return out;
}

// Pixels whose colour changes when the sphere is taken out of the room.
cv::Mat colorChange(const cv::Mat& with, const cv::Mat& without)
{
    cv::Mat diff;
    cv::absdiff(bgr(with), bgr(without), diff);
    cv::Mat channels[3];
    cv::split(diff, channels);
    cv::Mat largest = cv::max(channels[0], cv::max(channels[1], channels[2]));
    return largest > 12;
}

double intersectionOverUnion(const cv::Mat& a, const cv::Mat& b)
{
    return static_cast<double>(cv::countNonZero(a & b)) / cv::countNonZero(a | b);
}

TEST(AlignedDepth, PutsTheSphereOnTheColourImagesPixels)
{
    const auto camera = colorCamera();
    daisim::scene::Scene scene = daisim::scene::defaultScene();
    SceneRenderer with(scene);
    scene.spheres.clear();
    SceneRenderer without(scene);

    const cv::Mat depthMask = with.depth(camera) != without.depth(camera);
    const cv::Mat colorMask = colorChange(with.color(camera), without.color(camera));
    // The sphere covers about a tenth of the picture.
    EXPECT_GT(cv::countNonZero(depthMask), camera.size.area() / 20);
    EXPECT_GT(intersectionOverUnion(depthMask, colorMask), 0.98);
}

// Checker corners of the back wall, near the picture's edges where the colour lens bends
// most: each must show where the lens model projects it, with the four squares around it
// in their places, and the depth there is the wall's Z in the colour camera's frame.
TEST(AlignedDepth, ShowsWallCornersWhereTheColourLensProjectsThem)
{
    const auto camera = colorCamera();
    SceneRenderer renderer;
    const cv::Mat color = bgr(renderer.color(camera));
    const cv::Mat depth = renderer.depth(camera);
    const auto colorAt = [&](cv::Point2d p) { return cv::Vec3i(color.at<cv::Vec3b>(cv::Point(p))); };

    for (const cv::Vec3d& corner : {cv::Vec3d(-1750, -750, 3000), cv::Vec3d(1750, -750, 3000),
                                   cv::Vec3d(-1500, 500, 3000), cv::Vec3d(1750, 500, 3000)}) {
        const cv::Point2d pixel = project(camera, inCamera(camera, corner));
        std::vector<cv::Vec3i> squares;
        for (const cv::Point2d& step : {cv::Point2d(-1, -1), cv::Point2d(1, -1), cv::Point2d(-1, 1), cv::Point2d(1, 1)}) {
            const cv::Vec3d middle = corner + cv::Vec3d(125 * step.x, 125 * step.y, 0);
            const cv::Vec3d inColorFrame = inCamera(camera, middle);
            const cv::Point2d middlePixel = project(camera, inColorFrame);
            const cv::Vec3i square = colorAt(middlePixel);
            EXPECT_LT(cv::norm(colorAt(pixel + 4 * step) - square, cv::NORM_INF), 12) << corner << step;
            EXPECT_NEAR(depth.at<std::uint16_t>(cv::Point(middlePixel)), inColorFrame[2], 1.0) << middle;
            squares.push_back(square);
        }
        for (std::size_t i = 0; i < squares.size(); ++i)
            for (std::size_t j = i + 1; j < squares.size(); ++j)
                EXPECT_GT(cv::norm(squares[i] - squares[j], cv::NORM_INF), 30) << corner << i << j;
    }
}

} // namespace
} // namespace kx::test
