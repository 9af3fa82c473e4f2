// One simulated image's camera: what a stream configuration looks through.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace daisim::scene {

struct CameraModel {
    cv::Size size;
    cv::Matx33d intrinsics = cv::Matx33d::eye();
    // OpenCV order (k1, k2, p1, p2, k3, ...); empty or all zero for a pinhole image.
    std::vector<double> distortion;
    // Where the camera sits in the rig: a point p in the camera's frame is
    // rotation * p + translation in the rig's (the right camera's) frame, in millimetres.
    cv::Matx33d rotation = cv::Matx33d::eye();
    cv::Vec3d translation{0, 0, 0};

    bool distorted() const;
    bool operator==(const CameraModel& other) const;
};

} // namespace daisim::scene
