// A player-skeleton keeper fed with metadata documents over a depth image of its own: a
// 640 x 400 colour camera with focal length 500 and its centre at (320, 200).
#pragma once

#include "tracking/FrameMetadata.h"
#include "tracking/HoltDoubleExpFilterJoints.h"
#include "tracking/PlayerSkeletons.h"
#include "tracking/SmoothingParameters.h"

#include "tests/tracking/PoseBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace kx::test {

inline Eigen::Transform<float, 2, Eigen::Affine> testCamera()
{
    Eigen::Transform<float, 2, Eigen::Affine> camera = Eigen::Transform<float, 2, Eigen::Affine>::Identity();
    camera.linear() = Eigen::Matrix2f::Identity() / 500.0f;
    camera.translation() = Eigen::Vector2f(-320.0f / 500.0f, -200.0f / 500.0f);
    return camera;
}

// A person with tracker id `id`.
inline Sensor::Pose person(std::int64_t id, float score = 0.9f, float cx = 0.5f, float cy = 0.5f)
{
    Sensor::Pose pose = figure(score, cx, cy);
    pose.id = id;
    return pose;
}

class SkeletonFixture : public testing::Test {
protected:
    // `poses` as the tracker leaves them: highest score first.
    Sensor::trackedSkeletons_t update(const std::vector<Sensor::Pose>& poses, std::int64_t timeUs = 1000)
    {
        return updateDocument(Sensor::FrameMetadata::make(poses, sequence + 1, timeUs));
    }

    Sensor::trackedSkeletons_t updateDocument(const nlohmann::json& document)
    {
        cv::UMatmeta depth;
        depthPixels.copyTo(depth.image);
        depth.format = media::fourcc::z16;
        depth.frameType = media::FrameType::depth;
        depth.sequence = media::SequenceNumber(++sequence);
        return players.updateSkeletons(document, depth, {smoothing, filterReset, placement});
    }

    // Where a pixel at depth `d` lies in the camera, millimetres.
    static Eigen::Vector3f cameraPoint(float x, float y, float d)
    {
        const Eigen::Vector2f n = testCamera() * Eigen::Vector2f(x, y);
        return {d * n.x(), d * n.y(), d};
    }

    Sensor::PlayerSkeletons players;
    std::atomic<int> filterReset{0};
    Sensor::JointPlacement placement{testCamera(), Eigen::Matrix4f::Identity()};
    std::array<float, 5> smoothing = Sensor::smoothingDefaults;
    cv::Mat depthPixels = cv::Mat(400, 640, CV_16UC1, cv::Scalar(1000));
    std::int64_t sequence = 100;
};

} // namespace kx::test
