// The factory calibration a device stores: per-camera intrinsics, distortion and
// extrinsics, the stereo rectification and the IMU's placement.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "depthai-shared/common/CameraBoardSocket.hpp"
#include "depthai-shared/common/CameraInfo.hpp"
#include "depthai-shared/common/Extrinsics.hpp"
#include "depthai-shared/common/StereoRectification.hpp"

namespace dai {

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
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(EepromData, version, productName, boardCustom, boardName, boardRev, boardConf,
                                   hardwareConf, batchName, batchTime, boardOptions, cameraData,
                                   stereoRectificationData, imuExtrinsics, housingExtrinsics, miscellaneousData,
                                   stereoUseSpecTranslation, stereoEnableDistortionCorrection, verticalCameraSocket)

} // namespace dai
