// Where the whole camera rig stands in the world. At rest the rig's frame (the right
// camera's) is the world frame; every camera and the IMU move with it.
#pragma once

#include <opencv2/core.hpp>

namespace daisim::scene {

// Angles in degrees about the rig's own axes: roll about Z (the view direction), pitch
// about X, yaw about Y, applied in that order (R = Ry(yaw) Rx(pitch) Rz(roll)). With +Y
// down, a positive pitch turns the view up and a positive yaw turns it right.
// `translation` is the rig's origin in the world, in millimetres.
struct RigPose {
    double rollDegrees = 0;
    double pitchDegrees = 0;
    double yawDegrees = 0;
    cv::Vec3d translation{0, 0, 0};
    bool operator==(const RigPose&) const = default;
};

// The rotation taking rig directions into the world.
cv::Matx33d rigRotation(const RigPose& pose);

// The world's down direction (+Y) in the rig's frame, a unit vector.
cv::Vec3d downInRig(const RigPose& pose);

} // namespace daisim::scene
