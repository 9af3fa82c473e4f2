// The colour stream: surface colour under the room's light, scaled by the camera gains.
#pragma once

#include <opencv2/core.hpp>

#include "Geometry.hpp"
#include "RayCast.hpp"

namespace daisim::scene {

// Per-channel factors the camera controls set (exposure, ISO, white balance); 1 is the
// reference exposure. Results clip at 255.
struct ColorGains {
    double blue = 1;
    double green = 1;
    double red = 1;
    bool operator==(const ColorGains&) const = default;
};

// CV_8UC3 BGR; black where nothing is hit.
cv::Mat colorImage(const Geometry& geometry, const HitBuffer& hits, const ColorGains& gains);

} // namespace daisim::scene
