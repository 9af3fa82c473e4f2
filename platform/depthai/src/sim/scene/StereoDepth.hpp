// Depth as a stereo engine would measure it, at three levels of realism:
//   Exact      - the true Z and the range filter (as depthImage);
//   Quantised  - also disparity (focal x baseline / Z of the pair) rounded to 1/8 pixel,
//                no depth where the right camera cannot see the point, and with the
//                left-right check on, none where the left camera cannot (hidden behind
//                something, or outside its picture);
//   Confidence - also no depth where the infrared image has too little texture, dots
//                of the projector included, for the confidence threshold.
#pragma once

#include <opencv2/core.hpp>

#include "DepthImage.hpp"
#include "DotProjector.hpp"
#include "Geometry.hpp"
#include "InfraredImage.hpp"
#include "RayCast.hpp"
#include "RigPose.hpp"
#include "StereoPair.hpp"

namespace daisim::scene {

enum class Realism { Exact = 0, Quantised = 1, Confidence = 2 };

// What the stereo configuration and the projectors set.
struct StereoSettings {
    Realism realism = Realism::Exact;
    DepthRange range;
    bool leftRightCheck = false;
    // 0..255: a pixel whose cost (0 sure .. 255 unsure) is above it has no depth.
    int confidenceThreshold = 255;
    InfraredLight light;
    bool operator==(const StereoSettings&) const = default;
};

// Steps of disparity the engine resolves, per pixel.
inline constexpr double subpixelSteps = 8;

// The cost the confidence model gives an infrared image: 255 where a 7 x 7 neighbourhood
// is flat, falling to 0 as its standard deviation reaches `textureForFullConfidence`.
inline constexpr double textureForFullConfidence = 16;
cv::Mat confidenceCost(const cv::Mat& infrared);

struct StereoScene {
    const Geometry& geometry;
    const RigPose& rig;
    const DotProjector& projector;
};

// CV_16U depth of `hits` in their camera's frame, through the stereo pair `pair`.
cv::Mat stereoDepthImage(const StereoScene& scene, const HitBuffer& hits, const StereoPair& pair,
                         const StereoSettings& settings);

} // namespace daisim::scene
