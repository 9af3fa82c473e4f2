// The stereo pair as the depth engine sees it: both cameras rectified to the same size.
#pragma once

#include "CameraModel.hpp"

namespace daisim::scene {

struct StereoPair {
    CameraModel left;
    CameraModel right;
    // The rectified focal length in pixels and the distance between the two cameras in mm.
    double focal() const;
    double baseline() const;
    bool operator==(const StereoPair& other) const = default;
};

} // namespace daisim::scene
