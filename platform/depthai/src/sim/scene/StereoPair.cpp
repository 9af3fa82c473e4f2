/*
 * The focal length comes from the right camera; the baseline comes from the distance between the
 * translations.
 */
#include "StereoPair.hpp"

namespace daisim::scene {

double StereoPair::focal() const
{
    return right.intrinsics(0, 0);
}

double StereoPair::baseline() const
{
    return cv::norm(left.translation - right.translation);
}

} // namespace daisim::scene
