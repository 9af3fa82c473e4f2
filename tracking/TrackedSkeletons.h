// The skeletons of the people tracked in one frame set, as body tracking hands them to the
// output: each person's player number, state and 30 joints, keyed by the tracker's id.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace kx::Sensor {

// The per-person smoother of the joint positions.
class HoltDoubleExpFilterJoints;

inline constexpr std::size_t jointCount = 30;

// The joints in joint order, as the patch sees their names.
inline constexpr std::array<std::string_view, jointCount> jointNames{
    "l_thumb", "l_hand_tip", "l_hand", "l_wrist", "l_elbow", "l_shoulder",
    "r_thumb", "r_hand_tip", "r_hand", "r_wrist", "r_elbow", "r_shoulder",
    "l_foot", "l_ankle", "l_knee", "l_hip", "r_foot", "r_ankle",
    "r_knee", "r_hip", "l_ear", "l_eye", "r_ear", "r_eye",
    "nose", "head", "neck", "c_shoulder", "torso", "waist"};

inline constexpr std::size_t waistJoint = 29;
inline constexpr std::size_t leftFootJoint = 12;
inline constexpr std::size_t rightFootJoint = 16;

// The COCO keypoint (0 to 16) each joint takes from the pose network, in joint order; the
// hands and feet copy the wrist or ankle of their side, and the centre line is derived.
inline constexpr int copiedJoint = 19;
inline constexpr int derivedJoint = 18;
inline constexpr std::array<int, jointCount> jointKeypoints{
    copiedJoint, copiedJoint, copiedJoint, 9,  7,  5,  // left hand to shoulder
    copiedJoint, copiedJoint, copiedJoint, 10, 8,  6,  // right hand to shoulder
    copiedJoint, 15,          13,          11,         // left leg
    copiedJoint, 16,          14,          12,         // right leg
    3,           1,           4,           2,  0,      // ears, eyes, nose
    derivedJoint, derivedJoint, derivedJoint, derivedJoint, derivedJoint}; // head to waist

// The joint each copied joint repeats, in joint order (itself for the others).
inline constexpr std::array<std::size_t, jointCount> jointSources{
    3, 3, 3, 3, 4, 5, 9, 9, 9, 9, 10, 11, 13, 13, 14, 15, 17, 17, 18, 19,
    20, 21, 22, 23, 24, 25, 26, 27, 28, 29};

// A person is new in the first frame it is seen, tracked while it stays seen and lost in the
// first frame it is missing; the frame after, it is gone.
namespace SkeletonState {
inline constexpr std::int32_t isNew = 0;
inline constexpr std::int32_t lost = 1;
inline constexpr std::int32_t tracked = 8;
} // namespace SkeletonState

struct joint_t {
    // Millimetres in scene space once placed; the colour image's pixel with z 0 while the
    // joint has no depth.
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float confidence = 0.0f;
    // A quaternion (x, y, z, w); orientations are not computed, so always the identity.
    std::array<float, 4> orientation{0.0f, 0.0f, 0.0f, 1.0f};
};

struct skeleton_t {
    std::int64_t trackerId = 0;
    std::int32_t playerId = 0; // 1 to 30 while the person is tracked
    std::int32_t state = SkeletonState::isNew;
    std::array<joint_t, jointCount> joints{};
    std::shared_ptr<HoltDoubleExpFilterJoints> filter;
};

// A person's arrival (state isNew) or departure (state lost) in one frame set.
struct transition_t {
    std::int64_t trackerId = 0;
    std::int32_t playerId = 0;
    std::int32_t state = SkeletonState::isNew;

    bool operator==(const transition_t&) const = default;
};

struct trackedSkeletons_t {
    // Ascending tracker ids, the order their messages go out in.
    std::map<std::int64_t, skeleton_t> skeletons;
    std::int64_t tm_us = 0;    // the time of the frame's colour image, microseconds
    std::int64_t sequence = 0; // the frame set's, under which the output store files it
    // Its place in the order the skeletons were updated, from 1; 0 when never numbered.
    std::uint64_t update = 0;
    // The arrivals and departures of sets updated before this one and never sent, oldest
    // first: a person is new or lost in one set only, so they travel with the set sent next.
    std::vector<transition_t> carried;
};

} // namespace kx::Sensor
