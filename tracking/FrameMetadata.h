// The metadata document of one frame set as body tracking passes it from the network's
// people to the skeletons: the kind of content, the colour frame's key and time, and the
// people found.
#pragma once

#include "tracking/Pose.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace kx::Sensor {

class FrameMetadata {
public:
    // The content kind of a body-tracking document (FrameType body).
    static constexpr int bodyContent = 32;

    // "ct" 32, "sn" and "tm_us" of the colour frame, and "bd": one object per pose with
    // "x", "y", "cf" (17 each), "bound", "score" and "id", from the last pose to the first.
    static nlohmann::json make(const std::vector<Pose>& poses, std::int64_t sequence, std::int64_t timeUs);
};

} // namespace kx::Sensor
