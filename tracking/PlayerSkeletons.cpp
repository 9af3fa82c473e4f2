/*
 * Turns each frame's metadata document into tracked skeletons, one frame at a time under mutex_.
 * updateSkeletons snapshots the free player numbers and takes any filter-reset request. advance
 * then builds the next frame from the last: it drops the skeletons lost last frame, adds or
 * updates one skeleton per body and marks the rest lost. updateJoints places each body's joints in
 * 3-D from the depth, smooths them and moves them to the world. Any failure undoes the number
 * changes and the reset.
 */
#include "tracking/PlayerSkeletons.h"

#include "tracking/HoltDoubleExpFilterJoints.h"
#include "tracking/Pose.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <stdexcept>

namespace kx::Sensor {

namespace {

joint_t midpoint(const joint_t& a, const joint_t& b)
{
    joint_t m;
    m.x = (a.x + b.x) * 0.5f;
    m.y = (a.y + b.y) * 0.5f;
    m.z = (a.z + b.z) * 0.5f;
    m.confidence = (a.confidence + b.confidence) * 0.5f;
    return m;
}

// Only x, y and confidence come from the body; at() throws for a missing array or index.
joint_t fromKeypoint(const nlohmann::json& body, int k)
{
    joint_t joint;
    const auto at = static_cast<std::size_t>(k);
    joint.x = body.at("x").at(at).get<float>();
    joint.y = body.at("y").at(at).get<float>();
    joint.confidence = body.at("cf").at(at).get<float>();
    return joint;
}

// The mean of the non-zero samples of the window round (x, y); none when too few are.
std::optional<float> windowDepth(const cv::Mat& depth, float x, float y)
{
    constexpr int side = 2 * depthWindowHalf;
    if (depth.empty() || depth.cols < side || depth.rows < side || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    // Clamped while still floating point: a pixel far outside converts safely.
    const auto centre = [](float v, int extent) {
        return static_cast<int>(
            std::clamp(std::round(static_cast<double>(v)), double{depthWindowHalf}, double(extent - depthWindowHalf)));
    };
    const int column = centre(x, depth.cols);
    const int row = centre(y, depth.rows);
    int n = 0;
    std::uint64_t sum = 0;
    for (int r = row - depthWindowHalf; r < row + depthWindowHalf; ++r) {
        const auto* line = depth.ptr<std::uint16_t>(r);
        for (int c = column - depthWindowHalf; c < column + depthWindowHalf; ++c) {
            if (line[c] != 0) {
                ++n;
                sum += line[c];
            }
        }
    }
    // Zero samples carry no depth and are left out of both the count and the sum; a 64-bit sum
    // cannot overflow for a window of 16-bit values.
    if (n < depthWindowMinimum)
        return std::nullopt;
    return static_cast<float>(static_cast<double>(sum) / n);
}

} // namespace

void updateJoints(const nlohmann::json& body, skeleton_t& skeleton, const cv::Mat& depth,
                  const JointPlacement& placement)
{
    // An empty depth frame is allowed: every window lookup then fails, and each joint that had
    // confidence is set to confidence 0.
    if (!depth.empty() && depth.type() != CV_16UC1)
        throw std::runtime_error("Body tracking requires 16-bit depth");
    auto& joints = skeleton.joints;
    for (std::size_t j = 0; j < jointCount; ++j)
        if (jointKeypoints[j] < static_cast<int>(keypointCount))
            joints[j] = fromKeypoint(body, jointKeypoints[j]);

    constexpr std::size_t head = 25, neck = 26, centreShoulder = 27, torso = 28;
    // Order matters: head and centre shoulder must exist before the neck, and centre shoulder and
    // waist before the torso.
    joints[head] = midpoint(fromKeypoint(body, 3), fromKeypoint(body, 4));
    joints[centreShoulder] = midpoint(fromKeypoint(body, 5), fromKeypoint(body, 6));
    joints[neck] = midpoint(joints[head], joints[centreShoulder]);
    joints[waistJoint] = midpoint(fromKeypoint(body, 11), fromKeypoint(body, 12));
    joints[torso] = midpoint(joints[centreShoulder], joints[waistJoint]);
    for (std::size_t j = 0; j < jointCount; ++j)
        if (jointKeypoints[j] == copiedJoint)
            joints[j] = joints[jointSources[j]];

    for (std::size_t j = 0; j < jointCount; ++j) {
        joint_t& joint = joints[j];
        // A joint without confidence is not placed in depth, smoothed or moved to the world.
        if (joint.confidence == 0.0f)
            continue;
        const std::optional<float> d = windowDepth(depth, joint.x, joint.y);
        if (!d) {
            joint.confidence = 0.0f;
            continue;
        }
        // The pixel becomes a normalised camera position scaled by the depth, so z is the depth
        // and x, y grow with it.
        const Eigen::Vector2f normalised = placement.colorCamera * Eigen::Vector2f(joint.x, joint.y);
        joint.x = *d * normalised.x();
        joint.y = *d * normalised.y();
        joint.z = *d;

        if (skeleton.filter) {
            SmoothingParameters parameters = skeleton.filter->parameters();
            // Weak joints and both feet get twice the jitter and deviation radii, so more of their
            // moves count as jitter and their prediction may stray twice as far.
            if (joint.confidence < weakJointConfidence || j == leftFootJoint || j == rightFootJoint) {
                parameters.jitterRadius *= 2.0f;
                parameters.maxDeviationRadius *= 2.0f;
            }
            skeleton.filter->update(joint, j, parameters);
        }

        // Smoothing happens in camera space before this transform, so a change of world transform
        // never reaches the filter's history.
        const Eigen::Vector4f scene = placement.world * Eigen::Vector4f(joint.x, joint.y, joint.z, 1.0f);
        joint.x = scene.x();
        joint.y = scene.y();
        joint.z = scene.z();
    }
}

trackedSkeletons_t PlayerSkeletons::updateSkeletons(const nlohmann::json& document, const cv::UMatmeta& depth,
                                                    const Inputs& inputs)
{
    std::scoped_lock serial(mutex_);
    const std::set<int> freeBefore = playerIds_.freeIds();
    // A stored 0 asks for new filters; this frame takes the request and marks it done with 1.
    const bool renew = inputs.filterReset.exchange(1, std::memory_order_acq_rel) == 0;
    try {
        trackedSkeletons_t next = advance(document, depth, inputs, renew);
        lastSkeletons_ = next;
        return next;
    } catch (const std::exception&) {
        // The frame leaves no trace: the next one starts where this one did.
        playerIds_.restore(freeBefore);
        if (renew) {
            int set = 1;
            // The request is put back only if it is still marked done, so the next frame renews
            // the filters.
            inputs.filterReset.compare_exchange_strong(set, 0, std::memory_order_acq_rel);
        }
        trackedSkeletons_t empty;
        empty.sequence = depth.sequence.count();
        return empty;
    }
}

trackedSkeletons_t PlayerSkeletons::advance(const nlohmann::json& document, const cv::UMatmeta& depth,
                                            const Inputs& inputs, bool renew)
{
    trackedSkeletons_t next;
    next.tm_us = lastSkeletons_.tm_us;
    for (const auto& [id, previous] : lastSkeletons_.skeletons) {
        // A skeleton is reported lost for one frame, then dropped here and its number freed.
        if (previous.state == SkeletonState::lost) {
            playerIds_.put(previous.playerId);
            continue;
        }
        skeleton_t kept = previous;
        // A filter of its own: the previous frame's skeletons stay as they were.
        if (kept.filter)
            kept.filter = std::make_shared<HoltDoubleExpFilterJoints>(*kept.filter);
        next.skeletons.emplace(id, std::move(kept));
    }

    const cv::Mat pixels = depth.image.empty() ? cv::Mat() : depth.image.getMat(cv::ACCESS_READ);
    std::set<std::int64_t> seen;
    const nlohmann::json& bodies = document.at("bd");
    if (!bodies.is_array())
        throw std::runtime_error("Body tracking document without bodies");
    // Walking from the end undoes FrameMetadata's reversal. New people take numbers in pose order,
    // the smallest free first. A new person when all 30 numbers are in use makes take throw, and
    // the frame fails.
    for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) {
        const nlohmann::json& body = *it;
        const auto id = body.at("id").get<std::int64_t>();
        seen.insert(id);
        auto found = next.skeletons.find(id);
        if (found == next.skeletons.end()) {
            skeleton_t person;
            person.trackerId = id;
            person.playerId = playerIds_.take();
            person.state = SkeletonState::isNew;
            person.filter = std::make_shared<HoltDoubleExpFilterJoints>(inputs.smoothing);
            found = next.skeletons.emplace(id, std::move(person)).first;
        } else {
            found->second.state = SkeletonState::tracked;
            if (renew)
                found->second.filter = std::make_shared<HoltDoubleExpFilterJoints>(inputs.smoothing);
        }
        updateJoints(body, found->second, pixels, inputs.placement);
    }
    for (auto& [id, skeleton] : next.skeletons)
        if (!seen.contains(id))
            skeleton.state = SkeletonState::lost;

    if (!bodies.empty())
        next.tm_us = document.at("tm_us").get<std::int64_t>();
    next.sequence = depth.sequence.count();
    return next;
}

trackedSkeletons_t PlayerSkeletons::lastSkeletons() const
{
    std::scoped_lock serial(mutex_);
    return lastSkeletons_;
}

} // namespace kx::Sensor
