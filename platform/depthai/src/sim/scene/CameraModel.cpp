/*
 * Compares camera models field by field and tells whether any distortion coefficient is set, so an
 * empty list and an all-zero list both count as pinhole.
 */
#include "CameraModel.hpp"

#include <algorithm>

namespace daisim::scene {

bool CameraModel::distorted() const
{
    return std::any_of(distortion.begin(), distortion.end(), [](double c) { return c != 0.0; });
}

bool CameraModel::operator==(const CameraModel& other) const
{
    // The doubles are compared exactly, with no tolerance.
    return size == other.size && intrinsics == other.intrinsics && distortion == other.distortion &&
           rotation == other.rotation && translation == other.translation;
}

} // namespace daisim::scene
