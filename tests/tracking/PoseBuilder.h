// People for the tracker and the skeleton tests: poses laid out as a small figure round a
// centre, and the metadata documents made from them.
#pragma once

#include "tracking/Pose.h"

#include <cstdint>
#include <vector>

namespace kx::test {

// A figure of 17 keypoints on a 5 x 4 grid round (cx, cy) (normalised), 0.1 wide and 0.15
// tall, each keypoint with score `keypointScore`; the pixels are those of a 640 x 400 image.
inline Sensor::Pose figure(float score, float cx, float cy, float keypointScore = 0.9f)
{
    Sensor::Pose pose;
    pose.score = score;
    for (std::size_t k = 0; k < Sensor::keypointCount; ++k) {
        const float x = cx + (static_cast<float>(k % 5) - 2.0f) * 0.025f;
        const float y = cy + (static_cast<float>(k / 5) - 1.5f) * 0.05f;
        pose.keypointsNormalized[k] = {x, y};
        pose.keypoints[k] = {x * 640.0f, y * 400.0f};
        pose.keypointScore[k] = keypointScore;
    }
    pose.box = {(cx - 0.05f) * 640.0f, (cy - 0.075f) * 400.0f, (cx + 0.05f) * 640.0f, (cy + 0.075f) * 400.0f};
    return pose;
}

} // namespace kx::test
