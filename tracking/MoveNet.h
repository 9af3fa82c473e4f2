// The body-tracking model: a multi-person pose network run on the colour image of each frame
// set, its people tracked across sets, and their skeletons built from the aligned depth.
#pragma once

#include "ml/Actions.h"
#include "ml/Inference.h"
#include "sensor/Calibration.h"
#include "sensor/Oak.h"
#include "sensor/Settings.h"
#include "tracking/BodyTrackingModel.h"
#include "tracking/PlayerSkeletons.h"
#include "tracking/Pose.h"
#include "tracking/Tracker.h"
#include "tracking/TrackingSettings.h"

#include <Eigen/Geometry>

#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kx::Sensor::Model {

// Made by the device of type Device when it starts with body tracking on, kept until it
// stops. Its calls run on pipeline workers, several at once.
template <class Device>
class MoveNet final : public BodyTrackingModel {
public:
    // Refuses, with std::runtime_error and in this order: @skeleton 2 ("skeleton joint
    // orientation feature not yet implemented"), @playermap or @onlyplayers ("playermap
    // feature not yet implemented"), @colormap off ("Body tracking requires @colormap
    // output"), @depthmap off ("Body tracking requires `@depthmap 1` during beta"), @align
    // not color ("Body tracking requires `@align color` during beta") and a @skelmodel of
    // another file name ("Body tracking requires model: " and the name). Then opens the
    // network on @skelcompute's provider and device; its errors pass on. A relative
    // @skelmodel lies in the external's folder. Both records outlive the model.
    MoveNet(const DriverSettings* driver, TrackingSettings* settings, const Calibration& calibration);
    ~MoveNet() override;

    bool infer(const media::Transcoder& transcoder, TrackedSet set) override;
    // An empty set when nothing is queued.
    TrackedSet popResult() override;
    SkeletonSet skeletons(TrackedSet set) override;

    // The skeletons of a set carrying its metadata document; see PlayerSkeletons.
    trackedSkeletons_t updateSkeletons(const TrackedSet& set);

    const PlayerSkeletons& players() const noexcept { return players_; }

private:
    using Result = std::pair<std::unique_ptr<std::vector<Pose>>, TrackedSet>;

    TrackingSettings* settings_;
    Eigen::Transform<float, 2, Eigen::Affine> colorCamera_;
    TrackerOKS tracker_;
    std::mutex resultMutex_;
    std::deque<Result> results_;
    std::unique_ptr<InferenceRunner> runner_;
    ActionList actions_;
    PlayerSkeletons players_;
};

extern template class MoveNet<Oak>;

} // namespace kx::Sensor::Model

namespace kx::Sensor {

// What the external hands its device: the body-tracking model for its settings and the
// calibration the device just read.
std::shared_ptr<Model::BodyTrackingModel> makeBodyTrackingModel(const DriverSettings& driver,
                                                                TrackingSettings& settings,
                                                                const Calibration& calibration);

} // namespace kx::Sensor
