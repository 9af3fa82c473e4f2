// Where a camera (or the IMU) sits relative to another camera.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "depthai-shared/common/CameraBoardSocket.hpp"
#include "depthai-shared/common/Point3f.hpp"

namespace dai {

// A point p in this camera's frame is rotationMatrix * p + translation in
// `toCameraSocket`'s. Translations in centimetres; `translation` is measured,
// `specTranslation` the board's designed value.
struct Extrinsics {
    std::vector<std::vector<float>> rotationMatrix;
    Point3f translation;
    Point3f specTranslation;
    CameraBoardSocket toCameraSocket = CameraBoardSocket::AUTO;
};

// JSON: one key per member, enumerations as numbers.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Extrinsics, rotationMatrix, translation, specTranslation, toCameraSocket)

} // namespace dai
