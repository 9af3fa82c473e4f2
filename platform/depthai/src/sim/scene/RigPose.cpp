#include "RigPose.hpp"

#include "Rotation.hpp"

namespace daisim::scene {

cv::Matx33d rigRotation(const RigPose& pose)
{
    // Right-handed turns: about X, +Z goes towards -Y, which is up; about Y, towards +X.
    return aboutY(pose.yawDegrees) * aboutX(pose.pitchDegrees) * aboutZ(pose.rollDegrees);
}

cv::Vec3d downInRig(const RigPose& pose)
{
    return rigRotation(pose).t() * cv::Vec3d(0, 1, 0);
}

} // namespace daisim::scene
