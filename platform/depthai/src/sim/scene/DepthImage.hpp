// The depth stream: Z of every hit in millimetres, as the stereo engine reports it.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "RayCast.hpp"

namespace daisim::scene {

// The engine's threshold filter: depths outside [minRange, maxRange] become 0.
struct DepthRange {
    std::int32_t minRange = 0;
    std::int32_t maxRange = 65535;
    bool operator==(const DepthRange&) const = default;
};

// CV_16U: Z rounded to whole millimetres; 0 for no hit, a depth beyond 16 bits, or one
// the range filter removes. This is stereo realism level 0: exact geometry.
cv::Mat depthImage(const HitBuffer& hits, const DepthRange& range);

} // namespace daisim::scene
