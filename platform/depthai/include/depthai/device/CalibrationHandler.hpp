// Reads a device's calibration data: intrinsics scaled to an output size, extrinsics
// between any two cameras or the IMU, distortion and the stereo rectification.
// Translations are in centimetres.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "depthai-shared/common/EepromData.hpp"
#include "depthai-shared/common/Point2f.hpp"
#include "depthai/common/CameraBoardSocket.hpp"

namespace dai {

class CalibrationHandler {
public:
    CalibrationHandler() = default;
    explicit CalibrationHandler(EepromData eepromData);

    EepromData getEepromData() const { return eeprom_; }
    nlohmann::json eepromToJson() const;
    static CalibrationHandler fromJson(const nlohmann::json& eepromData);

    // The 3x3 intrinsics at resizeWidth x resizeHeight (-1 keeps the calibrated size, or
    // follows the other side's scale), optionally cropped to [topLeft, bottomRight).
    // With keepAspectRatio one scale serves both axes: the smaller one, letterboxed, when a
    // 16:10..16:9 calibration is resized to about 4:3 or narrower, else the covering one,
    // centre-cropped. A socket without data raises std::out_of_range.
    std::vector<std::vector<float>> getCameraIntrinsics(CameraBoardSocket cameraId, int resizeWidth = -1,
                                                        int resizeHeight = -1, Point2f topLeftPixelId = Point2f(),
                                                        Point2f bottomRightPixelId = Point2f(),
                                                        bool keepAspectRatio = true) const;
    std::tuple<std::vector<std::vector<float>>, int, int> getDefaultIntrinsics(CameraBoardSocket cameraId) const;
    // 14 coefficients in OpenCV order (k1, k2, p1, p2, k3, k4, k5, k6, s1..s4, tx, ty).
    std::vector<float> getDistortionCoefficients(CameraBoardSocket cameraId) const;
    std::uint8_t getLensPosition(CameraBoardSocket cameraId) const;

    // 4x4 transform taking points of srcCamera's frame into dstCamera's.
    std::vector<std::vector<float>> getCameraExtrinsics(CameraBoardSocket srcCamera, CameraBoardSocket dstCamera,
                                                        bool useSpecTranslation = false) const;
    std::vector<float> getCameraTranslationVector(CameraBoardSocket srcCamera, CameraBoardSocket dstCamera,
                                                  bool useSpecTranslation = true) const;
    float getBaselineDistance(CameraBoardSocket cam1 = CameraBoardSocket::CAM_C,
                              CameraBoardSocket cam2 = CameraBoardSocket::CAM_B,
                              bool useSpecTranslation = true) const;
    std::vector<std::vector<float>> getImuToCameraExtrinsics(CameraBoardSocket cameraId,
                                                             bool useSpecTranslation = false) const;
    std::vector<std::vector<float>> getCameraToImuExtrinsics(CameraBoardSocket cameraId,
                                                             bool useSpecTranslation = false) const;

    std::vector<std::vector<float>> getStereoLeftRectificationRotation() const;
    std::vector<std::vector<float>> getStereoRightRectificationRotation() const;
    CameraBoardSocket getStereoLeftCameraId() const;
    CameraBoardSocket getStereoRightCameraId() const;

private:
    EepromData eeprom_;
};

} // namespace dai
