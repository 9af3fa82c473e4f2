// One person as the pose network found it in a colour image: where it is, how sure the
// network is, and the tracker's id for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace kx::Sensor {

// The COCO keypoints, in the network's order: nose, eyes, ears, shoulders, elbows, wrists,
// hips, knees, ankles (left before right).
inline constexpr std::size_t keypointCount = 17;

struct Pose {
    float score = 0.0f;
    // xmin, ymin, xmax, ymax in colour-image pixels.
    std::array<float, 4> box{};
    std::array<float, keypointCount> keypointScore{};
    // (x, y) in colour-image pixels.
    std::array<std::pair<float, float>, keypointCount> keypoints{};
    // The pixel position divided by the colour image's width and height.
    std::array<std::pair<float, float>, keypointCount> keypointsNormalized{};
    // The tracker's id; -1 until the tracker has seen the pose.
    std::int64_t id = -1;
};

} // namespace kx::Sensor
