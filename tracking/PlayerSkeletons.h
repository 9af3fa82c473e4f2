// The tracked people of successive frame sets as numbered players with 30-joint skeletons:
// each tracker id holds a player number while it is seen, passes through new, tracked and
// lost, and has its joints placed in depth, smoothed and carried into the scene.
#pragma once

#include "media/UMatmeta.h"
#include "tracking/PlayerIdPool.h"
#include "tracking/TrackedSkeletons.h"

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <mutex>

namespace kx::Sensor {

// What turns a joint's colour-image pixel and depth into a scene position.
struct JointPlacement {
    // Colour-image pixels to normalised image coordinates (the inverse intrinsics).
    Eigen::Transform<float, 2, Eigen::Affine> colorCamera = Eigen::Transform<float, 2, Eigen::Affine>::Identity();
    // Colour-camera millimetres into the scene.
    Eigen::Matrix4f world = Eigen::Matrix4f::Identity();
};

// The half width of the depth window sampled round a joint (10 x 10 samples), and the
// non-zero samples it needs for the joint to have depth.
inline constexpr int depthWindowHalf = 5;
inline constexpr int depthWindowMinimum = 35;
// Joints less sure than this, and the feet, are smoothed with doubled radii.
inline constexpr float weakJointConfidence = 0.2f;

// The joints of one person from its entry in the metadata document's "bd" ("x", "y", "cf"),
// the 16-bit depth image aligned to the colour camera (millimetres) and the placement. A
// joint whose window has too few depth samples, or that has no finite pixel, keeps its
// pixel position with confidence 0; a depth image under 10 x 10 gives no joint depth.
// Throws the JSON library's errors for a malformed entry, std::runtime_error "Body tracking
// requires 16-bit depth" for another kind of depth image.
void updateJoints(const nlohmann::json& body, skeleton_t& skeleton, const cv::Mat& depth,
                  const JointPlacement& placement);

class PlayerSkeletons {
public:
    // What one update reads besides the document and the depth.
    struct Inputs {
        // @smoothing's five stored values, for new joint filters.
        std::array<float, 5> smoothing;
        // Cleared by @smoothing after it stored new values; set here, and when it was clear
        // every skeleton gets a new filter.
        std::atomic<int>& filterReset;
        JointPlacement placement;
    };

    // The skeletons of the frame whose people `document` lists, over its depth frame. Any
    // error makes it an empty result (no skeletons, time 0, the depth frame's sequence) and
    // leaves the players, the previous skeletons and the renewal request as they were.
    // Calls are serialised: each starts from the skeletons of the one before.
    trackedSkeletons_t updateSkeletons(const nlohmann::json& document, const cv::UMatmeta& depth,
                                       const Inputs& inputs);

    trackedSkeletons_t lastSkeletons() const;
    const PlayerIdPool& playerIds() const noexcept { return playerIds_; }

private:
    trackedSkeletons_t advance(const nlohmann::json& document, const cv::UMatmeta& depth, const Inputs& inputs,
                               bool renew);

    mutable std::mutex mutex_;
    PlayerIdPool playerIds_;
    trackedSkeletons_t lastSkeletons_;
};

} // namespace kx::Sensor
