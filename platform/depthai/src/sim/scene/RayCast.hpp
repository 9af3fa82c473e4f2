// Casting a camera's rays into the scene: the nearest surface behind every pixel.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "CameraModel.hpp"
#include "Geometry.hpp"
#include "RigPose.hpp"

namespace daisim::scene {

// A camera placed in the world by the rig: world = rotation * camera + origin.
struct WorldPose {
    cv::Matx33d rotation = cv::Matx33d::eye();
    cv::Vec3d origin{0, 0, 0};
};

WorldPose placeInWorld(const CameraModel& camera, const RigPose& rig);

// What every pixel sees: `depth` (CV_32F) is Z of the hit in the camera's frame, in
// millimetres, 0 where nothing is hit; `primitive` (CV_16U) the surface hit, or noHit.
struct HitBuffer {
    cv::Mat rays; // the camera's ray map (shared)
    WorldPose pose;
    cv::Mat depth;
    cv::Mat primitive;

    // The world point seen at pixel (x, y), which must have a hit.
    cv::Vec3d worldPoint(int x, int y) const;
    // The world direction of pixel (x, y)'s ray, with unit Z in the camera's frame.
    cv::Vec3d worldRay(int x, int y) const;
};

HitBuffer castRays(const Geometry& geometry, const cv::Mat& rays, const WorldPose& pose);

// Calls shade(x, y, primitive, worldPoint) for every pixel with a hit, rows in parallel.
template <typename Shade>
void forEachHit(const HitBuffer& hits, Shade shade)
{
    cv::parallel_for_(cv::Range(0, hits.primitive.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const auto* id = hits.primitive.ptr<std::uint16_t>(y);
            for (int x = 0; x < hits.primitive.cols; ++x)
                if (id[x] != noHit)
                    shade(x, y, id[x], hits.worldPoint(x, y));
        }
    });
}

} // namespace daisim::scene
