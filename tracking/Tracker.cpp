/*
 * Matches each frame's poses to remembered tracks greedily. update drops timed-out tracks, sorts
 * poses by score and lets each claim the free older track it resembles most at or above the
 * threshold. Leftover poses get new ids only after all matching, and cap keeps the 18 most
 * recently seen tracks. The base similarity gives 0 for every pair; TrackerOKS overrides it.
 */
#include "tracking/Tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx::Sensor {

namespace {

std::int64_t microseconds(std::uint64_t milliseconds)
{
    // Milliseconds above INT64_MAX / 1000 would overflow when multiplied, so they saturate to
    // INT64_MAX.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1000);
    return milliseconds > largest ? std::numeric_limits<std::int64_t>::max()
                                  : static_cast<std::int64_t>(milliseconds) * 1000;
}

} // namespace

Tracker::Tracker(std::uint64_t timeoutMs, float threshold) : timeoutUs_(microseconds(timeoutMs)), threshold_(threshold) {}

std::map<std::int64_t, Tracker::Track> Tracker::tracks() const
{
    std::scoped_lock lock(mutex_);
    return tracks_;
}

float Tracker::similarity(const Pose&, const Pose&) const
{
    return 0.0f;
}

// Frames may reach the tracker out of order: a track seen "later" than now is kept.
void Tracker::expire(std::int64_t now)
{
    std::erase_if(tracks_, [&](const auto& entry) {
        std::int64_t age = 0;
        // On overflow, the sign of the true difference decides. Otherwise, with a 500000 µs
        // timeout and lastSeen 1000000, now 1400000 keeps the track and 1500000 drops it.
        if (__builtin_sub_overflow(now, entry.second.lastSeen, &age))
            return now > entry.second.lastSeen;
        return age >= timeoutUs_;
    });
}

// Only the most recently seen tracks stay.
void Tracker::cap()
{
    if (tracks_.size() <= static_cast<std::size_t>(maxTracks))
        return;
    std::vector<std::pair<std::int64_t, std::int64_t>> seen; // lastSeen, id
    seen.reserve(tracks_.size());
    for (const auto& [id, track] : tracks_)
        seen.emplace_back(track.lastSeen, id);
    // The 18 largest lastSeen values move to the front; the ids after them are erased, with ties
    // at the boundary falling either way.
    std::nth_element(seen.begin(), seen.begin() + maxTracks, seen.end(), std::greater<>());
    for (auto it = seen.begin() + maxTracks; it != seen.end(); ++it)
        tracks_.erase(it->second);
}

void Tracker::update(std::vector<Pose>& poses, std::int64_t now)
{
    std::scoped_lock lock(mutex_);
    expire(now);
    // A NaN score sorts last rather than breaking the order.
    std::stable_sort(poses.begin(), poses.end(), [](const Pose& a, const Pose& b) {
        const float sa = std::isnan(a.score) ? -std::numeric_limits<float>::infinity() : a.score;
        const float sb = std::isnan(b.score) ? -std::numeric_limits<float>::infinity() : b.score;
        return sa > sb;
    });

    // Only tracks from earlier frames can match, and each leaves free once claimed, so it takes at
    // most one pose.
    std::vector<std::int64_t> free;
    free.reserve(tracks_.size());
    for (const auto& entry : tracks_)
        free.push_back(entry.first);

    std::vector<Pose*> unmatched;
    for (Pose& pose : poses) {
        auto best = free.end();
        float bestScore = -1.0f;
        for (auto it = free.begin(); it != free.end(); ++it) {
            const float s = similarity(pose, tracks_.at(*it).pose);
            // Strict > keeps the first of equal scores, the lowest id, since free follows the
            // map's order.
            if (s >= threshold_ && s > bestScore) {
                best = it;
                bestScore = s;
            }
        }
        if (best == free.end()) {
            unmatched.push_back(&pose);
            continue;
        }
        pose.id = *best;
        tracks_[*best] = Track{pose, now};
        free.erase(best);
    }
    for (Pose* pose : unmatched) {
        // Ids count up from 1 and are never reused; the pointers stay valid because poses is not
        // resized after the sort.
        pose->id = nextId_++;
        tracks_[pose->id] = Track{*pose, now};
    }
    cap();
}

const std::array<float, keypointCount> TrackerOKS::sigmas{0.026f, 0.025f, 0.025f, 0.035f, 0.035f, 0.079f,
                                                          0.079f, 0.072f, 0.072f, 0.062f, 0.062f, 0.107f,
                                                          0.107f, 0.087f, 0.087f, 0.089f, 0.089f};

float TrackerOKS::similarity(const Pose& detected, const Pose& tracked) const
{
    float minX = std::numeric_limits<float>::infinity();
    float minY = minX;
    float maxX = -minX;
    float maxY = -minX;
    bool any = false;
    for (std::size_t k = 0; k < keypointCount; ++k) {
        if (!(tracked.keypointScore[k] > visible))
            continue;
        const auto [x, y] = tracked.keypointsNormalized[k];
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        any = true;
    }
    const float area = any ? (maxX - minX) * (maxY - minY) : 0.0f;
    // NaN positions give a NaN area: no match either.
    if (!(area > 0.0f))
        return 0.0f;

    float sum = 0.0f;
    int shared = 0;
    for (std::size_t k = 0; k < keypointCount; ++k) {
        if (!(detected.keypointScore[k] > visible && tracked.keypointScore[k] > visible))
            continue;
        const float dx = detected.keypointsNormalized[k].first - tracked.keypointsNormalized[k].first;
        const float dy = detected.keypointsNormalized[k].second - tracked.keypointsNormalized[k].second;
        const float spread = 2.0f * sigmas[k];
        // For the nose (σ 0.026) and area 0.1 the denominator is 0.0005408, so that squared
        // distance contributes e⁻¹, about 0.37.
        sum += std::exp(-(dx * dx + dy * dy) / (2.0f * area * spread * spread));
        ++shared;
    }
    // Fewer than four shared visible keypoints is no match; otherwise the mean lies in [0, 1].
    if (shared < 4)
        return 0.0f;
    return sum / static_cast<float>(shared);
}

} // namespace kx::Sensor
