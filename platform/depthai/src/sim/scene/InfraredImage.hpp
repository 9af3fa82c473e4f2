// The mono cameras' infrared images: surface albedo, lifted by the flood light, plus the
// dot projector's pattern.
#pragma once

#include <opencv2/core.hpp>

#include "DotProjector.hpp"
#include "Geometry.hpp"
#include "RayCast.hpp"
#include "RigPose.hpp"

namespace daisim::scene {

// Projector intensities 0..1 as the device sets them, and the camera gain the exposure
// controls set (1 at the reference exposure).
struct InfraredLight {
    double dotIntensity = 0;
    double floodIntensity = 0;
    double gain = 1;
    bool operator==(const InfraredLight&) const = default;
};

// Brightness a dot adds at full intensity, before the gain.
inline constexpr double dotBrightness = 200;

// CV_8U: gain * (albedo * (1 + flood) + dotBrightness * dot * pattern), clipped; 0 where
// nothing is hit. With both projectors off a surface shows exactly its albedo.
cv::Mat infraredImage(const Geometry& geometry, const HitBuffer& hits, const RigPose& rig,
                      const DotProjector& projector, const InfraredLight& light);

} // namespace daisim::scene
