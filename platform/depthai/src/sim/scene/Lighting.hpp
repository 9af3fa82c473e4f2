// The fixed light of the simulated room, shared by the colour images.
#pragma once

#include <opencv2/core.hpp>

namespace daisim::scene {

// A Lambert factor in [ambient, 1]: full light where a surface faces the light, which
// comes from above, left and behind the cameras and stays put when the rig moves.
// `normal` is turned towards the viewer along `view` first, so planes lit from behind
// still show.
float lambert(const cv::Vec3d& normal, const cv::Vec3d& view);

} // namespace daisim::scene
