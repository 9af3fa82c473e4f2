// The factory calibration of a simulated rig, in the right camera's frame (OpenCV axes,
// centimetres): left camera 7.5 cm to the left, turned 0.25 deg about Y; colour camera
// 3.75 cm to the left, turned 0.4 deg about X and 0.2 deg about Y; the IMU turned
// Rz(-90 deg) Rx(2 deg). Measured translations differ from the designed (spec) ones by
// +0.02 cm in x, so a test can tell which was used. The right camera is the rectified
// reference, so depth lies exactly in its frame.
#pragma once

#include <string>
#include <vector>

#include "depthai-shared/common/EepromData.hpp"
#include "depthai/common/CameraFeatures.hpp"

namespace daisim {

dai::EepromData calibrationModel(const std::string& productName, const std::vector<dai::CameraFeatures>& cameras,
                                 bool withImu);

// The same calibration with every distortion coefficient zero.
dai::EepromData withoutDistortion(dai::EepromData eeprom);

} // namespace daisim
