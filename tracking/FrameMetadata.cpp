/*
 * Turns the poses of one frame set into its metadata JSON document, one body object per pose.
 */
#include "tracking/FrameMetadata.h"

namespace kx::Sensor {

namespace {

nlohmann::json body(const Pose& pose)
{
    // These are three parallel arrays indexed by keypoint: entry k of x, y and cf belongs to the
    // same keypoint.
    nlohmann::json x = nlohmann::json::array();
    nlohmann::json y = nlohmann::json::array();
    nlohmann::json cf = nlohmann::json::array();
    for (std::size_t k = 0; k < keypointCount; ++k) {
        x.push_back(pose.keypoints[k].first);
        y.push_back(pose.keypoints[k].second);
        cf.push_back(pose.keypointScore[k]);
    }
    return {{"x", std::move(x)},
            {"y", std::move(y)},
            {"cf", std::move(cf)},
            {"bound", {pose.box[0], pose.box[1], pose.box[2], pose.box[3]}},
            {"score", pose.score},
            {"id", pose.id}};
}

} // namespace

nlohmann::json FrameMetadata::make(const std::vector<Pose>& poses, std::int64_t sequence, std::int64_t timeUs)
{
    nlohmann::json bodies = nlohmann::json::array();
    // Reversed, so the last pose comes first; PlayerSkeletons walks "bd" from its end and so meets
    // the poses in their original order.
    for (auto it = poses.rbegin(); it != poses.rend(); ++it)
        bodies.push_back(body(*it));
    return {{"ct", bodyContent}, {"sn", sequence}, {"tm_us", timeUs}, {"bd", std::move(bodies)}};
}

} // namespace kx::Sensor
