// The body-tracking model as the capture pipeline drives it: the colour image of each frame
// set is run through the pose network, the people found are tracked across sets, and their
// skeletons come back with the set's images.
#pragma once

#include "media/Capture.h"
#include "media/FrameTraits.h"
#include "media/Transcoder.h"
#include "media/UMatmeta.h"
#include "tracking/TrackedSkeletons.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>

namespace kx::Sensor {

// A set's skeletons are filed under the set's own key.
template <>
struct PayloadTraits<std::shared_ptr<trackedSkeletons_t>> {
    static std::int64_t key(const std::shared_ptr<trackedSkeletons_t>& skeletons) { return skeletons->sequence; }
};

namespace Model {

// Made by the device when it starts with body tracking on, and used by up to the pipeline's
// node concurrency of workers at once on each call.
class BodyTrackingModel {
public:
    // A set with the metadata document of the people found in it as payload.
    using TrackedSet = Capture<cv::UMatmeta, std::shared_ptr<nlohmann::json>>;
    using SkeletonSet = Capture<cv::UMatmeta, std::shared_ptr<trackedSkeletons_t>>;

    virtual ~BodyTrackingModel() = default;

    // Runs the network on the set's colour image, converted through the pipeline's
    // transcoder, and queues the set with the people found: true when it was queued.
    virtual bool infer(const media::Transcoder& transcoder, TrackedSet set) = 0;
    // The oldest queued set with its metadata document and the body flag; called once for
    // every set queued.
    virtual TrackedSet popResult() = 0;
    // The set's images with the tracked skeletons as payload and the body flag set.
    virtual SkeletonSet skeletons(TrackedSet set) = 0;
};

} // namespace Model
} // namespace kx::Sensor
