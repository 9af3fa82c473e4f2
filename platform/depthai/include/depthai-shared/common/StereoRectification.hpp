// The rotations that rectify the stereo pair, and which cameras form it.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "depthai-shared/common/CameraBoardSocket.hpp"

namespace dai {

struct StereoRectification {
    std::vector<std::vector<float>> rectifiedRotationLeft;
    std::vector<std::vector<float>> rectifiedRotationRight;
    CameraBoardSocket leftCameraSocket = CameraBoardSocket::AUTO;
    CameraBoardSocket rightCameraSocket = CameraBoardSocket::AUTO;
};

// JSON: one key per member, enumerations as numbers.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(StereoRectification, rectifiedRotationLeft, rectifiedRotationRight,
                                   leftCameraSocket, rightCameraSocket)

} // namespace dai
