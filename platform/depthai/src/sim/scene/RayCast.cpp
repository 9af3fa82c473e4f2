/*
 * Places a camera in the world through the rig pose, then casts every pixel's ray into prepared
 * geometry. The results are a depth image and a primitive-index image, filled one row range at a
 * time in parallel.
 */
#include "RayCast.hpp"

#include <opencv2/core/utility.hpp>

namespace daisim::scene {

WorldPose placeInWorld(const CameraModel& camera, const RigPose& rig)
{
    const cv::Matx33d r = rigRotation(rig);
    // The rig rotation applies after the camera's pose in the rig, and it also turns the camera's
    // offset before the rig's translation is added.
    return {r * camera.rotation, r * camera.translation + rig.translation};
}

cv::Vec3d HitBuffer::worldRay(int x, int y) const
{
    const cv::Vec2f r = rays.at<cv::Vec2f>(y, x);
    // The camera-frame Z of the ray stays 1, so the hit parameter t equals the depth.
    return pose.rotation * cv::Vec3d(r[0], r[1], 1.0);
}

cv::Vec3d HitBuffer::worldPoint(int x, int y) const
{
    return pose.origin + static_cast<double>(depth.at<float>(y, x)) * worldRay(x, y);
}

HitBuffer castRays(const Geometry& geometry, const cv::Mat& rays, const WorldPose& pose)
{
    HitBuffer hits{rays, pose, cv::Mat(rays.size(), CV_32F), cv::Mat(rays.size(), CV_16U)};
    cv::parallel_for_(cv::Range(0, rays.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            auto* z = hits.depth.ptr<float>(y);
            auto* id = hits.primitive.ptr<std::uint16_t>(y);
            for (int x = 0; x < rays.cols; ++x) {
                const Hit hit = nearestHit(geometry, pose.origin, hits.worldRay(x, y));
                id[x] = hit.primitive;
                // A miss gets depth 0 and the noHit index, which is the index forEachHit skips.
                z[x] = hit.primitive == noHit ? 0.0f : static_cast<float>(hit.t);
            }
        }
    });
    return hits;
}

} // namespace daisim::scene
