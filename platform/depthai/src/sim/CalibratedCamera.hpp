// Camera models of a device's streams, read from its calibration with the same arithmetic
// the driver uses, so the images match the intrinsics and extrinsics it reads back. The
// scene knows only camera models; this is where the calibration becomes one.
#pragma once

#include <opencv2/core.hpp>

#include "depthai/common/CameraBoardSocket.hpp"
#include "depthai/device/CalibrationHandler.hpp"
#include "scene/CameraModel.hpp"
#include "scene/StereoPair.hpp"

namespace daisim {

// The raw image of a camera at `size`: its intrinsics scaled to that size and its lens
// distortion. Colour video, aligned depth and the mono cameras' own images look like this.
scene::CameraModel sensorCamera(const dai::CalibrationHandler& calibration, dai::CameraBoardSocket socket,
                                cv::Size size);

// One camera of the stereo pair as the depth engine outputs it: undistorted, turned by
// its rectification rotation, with the right camera's intrinsics at `size`. Depth
// aligned to the rectified right camera and the rectified right image look like this.
scene::CameraModel rectifiedCamera(const dai::CalibrationHandler& calibration, dai::CameraBoardSocket socket,
                                   cv::Size size);

// The stereo pair as the depth engine sees it: both cameras rectified at `size`.
scene::StereoPair stereoPair(const dai::CalibrationHandler& calibration, cv::Size size);

// The camera whose frame is the rig's: the stereo pair's right camera, or `fallback`
// on a device without a stereo pair.
dai::CameraBoardSocket rigSocket(const dai::CalibrationHandler& calibration, dai::CameraBoardSocket fallback);

} // namespace daisim
