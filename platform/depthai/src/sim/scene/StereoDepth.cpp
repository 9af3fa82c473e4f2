/*
 * Turns the hits cast for a camera into the depth a stereo engine would report. stereoDepthImage
 * copies the true depth, then walks every hit: sees tests the point against the pair's cameras,
 * confidenceCost optionally marks low-texture pixels in the infrared image, and quantised rounds
 * each surviving Z to the engine's disparity steps. The result then goes through depthImage's
 * range filter, as the exact depth does, so every level shares one output format.
 */
#include "StereoDepth.hpp"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace daisim::scene {
namespace {

float quantised(float z, double focalBaseline)
{
    // Disparity in eighths of a pixel, rounded, then turned back into Z. With focal 800 px and
    // baseline 75 mm (focalBaseline 60000), Z 1003 gives 478.56, rounded to 479 steps, so Z
    // becomes 60000 * 8 / 479 ≈ 1002.1.
    const double steps = std::round(focalBaseline / z * subpixelSteps);
    // Points so far away that the disparity rounds to 0 steps (below 1/16 pixel) get 0, which
    // means no depth.
    return steps > 0 ? static_cast<float>(focalBaseline * subpixelSteps / steps) : 0.0f;
}

// Whether a camera of the pair sees the world point: in front of it, inside its picture
// and with nothing in between.
bool sees(const Geometry& geometry, const WorldPose& pose, const CameraModel& camera, const cv::Vec3d& point)
{
    // Rotation transpose and origin take the world point into the camera's own frame, where Z is
    // along the optical axis.
    const cv::Vec3d inCamera = pose.rotation.t() * (point - pose.origin);
    if (inCamera[2] <= 0)
        return false;
    const cv::Vec3d pixel = camera.intrinsics * (inCamera / inCamera[2]);
    // Pixel centres lie at integer coordinates, so the picture spans -0.5 to size - 0.5 on each
    // axis.
    if (pixel[0] < -0.5 || pixel[1] < -0.5 || pixel[0] > camera.size.width - 0.5 ||
        pixel[1] > camera.size.height - 0.5)
        return false;
    // A surface nearer than the camera along the way hides the point (t in (0, 1)).
    constexpr double beforeTheCamera = 1.0 - 1e-9;
    // The tolerance keeps a hit that lands a rounding error short of the camera from counting as
    // an occluder.
    return nearestHit(geometry, point, pose.origin - point).t >= beforeTheCamera;
}

} // namespace

cv::Mat confidenceCost(const cv::Mat& infrared)
{
    cv::Mat values, mean, meanOfSquares;
    infrared.convertTo(values, CV_32F);
    // Local mean and mean of squares over the 7 x 7 box give the variance as E[x²] - E[x]²;
    // BORDER_REFLECT keeps edge windows full.
    cv::blur(values, mean, {7, 7}, {-1, -1}, cv::BORDER_REFLECT);
    cv::blur(values.mul(values), meanOfSquares, {7, 7}, {-1, -1}, cv::BORDER_REFLECT);
    // Rounding can make the difference slightly negative on flat patches, so it is clamped before
    // the square root.
    cv::Mat variance = cv::max(meanOfSquares - mean.mul(mean), 0.0);
    cv::Mat deviation;
    cv::sqrt(variance, deviation);
    cv::Mat cost;
    // cost = 255 - deviation * 255 / 16, saturated to 0..255: deviation 0 gives 255, 8 gives 128,
    // 16 or more gives 0.
    deviation.convertTo(cost, CV_8U, -255.0 / textureForFullConfidence, 255.0);
    return cost;
}

cv::Mat stereoDepthImage(const StereoScene& scene, const HitBuffer& hits, const StereoPair& pair,
                         const StereoSettings& settings)
{
    if (settings.realism == Realism::Exact)
        return depthImage(hits, settings.range);

    HitBuffer measured = hits;
    // The copy alone would share the depth pixels with the cached hits; clone them so zeroing and
    // quantising leave the cache untouched.
    measured.depth = hits.depth.clone();
    const double focalBaseline = pair.focal() * pair.baseline();
    const WorldPose left = placeInWorld(pair.left, scene.rig);
    const WorldPose right = placeInWorld(pair.right, scene.rig);
    cv::Mat cost;
    // Only the Confidence level builds the infrared image and its cost; an empty cost turns the
    // unsure test off.
    if (settings.realism == Realism::Confidence)
        cost = confidenceCost(infraredImage(scene.geometry, hits, scene.rig, scene.projector, settings.light));

    forEachHit(hits, [&](int x, int y, std::uint16_t, const cv::Vec3d& point) {
        float& z = measured.depth.at<float>(y, x);
        // Depth aligned to another camera has none where the right camera cannot see.
        const bool hidden = !sees(scene.geometry, right, pair.right, point) ||
                            (settings.leftRightCheck && !sees(scene.geometry, left, pair.left, point));
        // The default threshold 255 can never be exceeded, so it removes nothing.
        const bool unsure = !cost.empty() && cost.at<std::uint8_t>(y, x) > settings.confidenceThreshold;
        // A zero Z is how a missing measurement reaches depthImage.
        z = hidden || unsure ? 0.0f : quantised(z, focalBaseline);
    });
    return depthImage(measured, settings.range);
}

} // namespace daisim::scene
