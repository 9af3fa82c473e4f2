// Follows the people of successive frames: each detected pose takes the id of the most
// similar track still free, the rest open new tracks, and tracks not seen for a while go.
#pragma once

#include "tracking/Pose.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace kx::Sensor {

class Tracker {
public:
    struct Track {
        Pose pose;                // the pose last matched to the track
        std::int64_t lastSeen = 0; // frame time, microseconds
    };

    // Tracks unseen for `timeoutMs` milliseconds expire; a pose matches a track only with a
    // similarity of at least `threshold`.
    Tracker(std::uint64_t timeoutMs, float threshold);
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // Gives every pose a tracker id (at least 1) and orders `poses` by score, highest first.
    // `now` is the frame's time in microseconds. Calls from several threads are serialised.
    void update(std::vector<Pose>& poses, std::int64_t now);

    // The tracks as they stand, ascending by id.
    std::map<std::int64_t, Track> tracks() const;

    static constexpr int maxTracks = 18;

protected:
    ~Tracker() = default;

private:
    // Called with the lock held: how much `detected` resembles `tracked`, 0 for nothing.
    virtual float similarity(const Pose& detected, const Pose& tracked) const;

    void expire(std::int64_t now);
    void cap();

    mutable std::mutex mutex_;
    std::int64_t timeoutUs_;
    float threshold_;
    std::map<std::int64_t, Track> tracks_;
    std::int64_t nextId_ = 1;
};

// Similarity by object keypoint similarity (OKS), the measure of the COCO keypoint benchmark.
class TrackerOKS final : public Tracker {
public:
    using Tracker::Tracker;

    // The per-keypoint sigmas of the COCO benchmark, in keypoint order.
    static const std::array<float, keypointCount> sigmas;

    // A keypoint counts when its score is above this.
    static constexpr float visible = 0.3f;

private:
    float similarity(const Pose& detected, const Pose& tracked) const override;
};

} // namespace kx::Sensor
