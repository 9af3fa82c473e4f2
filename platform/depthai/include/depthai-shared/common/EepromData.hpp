// The factory calibration a device stores: per-camera intrinsics, distortion and
// extrinsics, the stereo rectification and the IMU's placement.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "depthai-shared/common/Point3f.hpp"
#include "depthai/common/CameraBoardSocket.hpp"

namespace dai {

enum class CameraModel : std::int8_t { Perspective = 0, Fisheye = 1, Equirectangular = 2, RadialDivision = 3 };

// Where a camera (or the IMU) sits relative to `toCameraSocket`: a point p in this
// camera's frame is rotationMatrix * p + translation there. Translations in centimetres;
// `translation` is measured, `specTranslation` the board's designed value.
struct Extrinsics {
    std::vector<std::vector<float>> rotationMatrix;
    Point3f translation;
    Point3f specTranslation;
    CameraBoardSocket toCameraSocket = CameraBoardSocket::AUTO;
};

struct CameraInfo {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t lensPosition = 0;
    std::vector<std::vector<float>> intrinsicMatrix;
    std::vector<float> distortionCoeff;
    Extrinsics extrinsics;
    float specHfovDeg = 0.0f;
    CameraModel cameraType = CameraModel::Perspective;
};

struct StereoRectification {
    std::vector<std::vector<float>> rectifiedRotationLeft;
    std::vector<std::vector<float>> rectifiedRotationRight;
    CameraBoardSocket leftCameraSocket = CameraBoardSocket::AUTO;
    CameraBoardSocket rightCameraSocket = CameraBoardSocket::AUTO;
};

struct EepromData {
    std::uint32_t version = 7;
    std::string productName;
    std::string boardCustom;
    std::string boardName;
    std::string boardRev;
    std::string boardConf;
    std::string hardwareConf;
    std::string batchName;
    std::uint64_t batchTime = 0;
    std::uint32_t boardOptions = 0;
    std::unordered_map<CameraBoardSocket, CameraInfo> cameraData;
    StereoRectification stereoRectificationData;
    Extrinsics imuExtrinsics;
    Extrinsics housingExtrinsics;
    std::vector<std::uint8_t> miscellaneousData;
    bool stereoUseSpecTranslation = true;
    bool stereoEnableDistortionCorrection = false;
    CameraBoardSocket verticalCameraSocket = CameraBoardSocket::AUTO;
};

// JSON: one key per member, enumerations as numbers, the per-camera map as
// [socket, camera] pairs in no particular order.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Point3f, x, y, z)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Extrinsics, rotationMatrix, translation, specTranslation, toCameraSocket)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CameraInfo, width, height, lensPosition, intrinsicMatrix, distortionCoeff,
                                   extrinsics, specHfovDeg, cameraType)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(StereoRectification, rectifiedRotationLeft, rectifiedRotationRight,
                                   leftCameraSocket, rightCameraSocket)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(EepromData, version, productName, boardCustom, boardName, boardRev, boardConf,
                                   hardwareConf, batchName, batchTime, boardOptions, cameraData,
                                   stereoRectificationData, imuExtrinsics, housingExtrinsics, miscellaneousData,
                                   stereoUseSpecTranslation, stereoEnableDistortionCorrection, verticalCameraSocket)

} // namespace dai
