// The graph the camera runs for an object's settings: which cameras and engines, how they
// are set, and where their outputs go. Built on the host before the camera is opened.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "depthai-shared/common/EepromData.hpp"
#include "depthai/pipeline/Pipeline.hpp"
#include "depthai/pipeline/datatype/StereoDepthConfig.hpp"
#include "media/FrameType.h"
#include "media/SizeBase.h"
#include "sensor/CameraSockets.h"
#include "sensor/HardwareProfile.h"
#include "sensor/Settings.h"

namespace kx::Sensor {

// Host streams of the graph.
inline constexpr const char* syncStream = "sync";
inline constexpr const char* depthConfigStream = "depthConfig";
inline constexpr const char* monoControlStream = "monoControl";
inline constexpr const char* colorControlStream = "colorControl";
inline constexpr const char* imuStream = "imu";
inline constexpr const char* sysinfoStream = "sysinfo";
// Beside each stream into the Sync, its frames' time stamps alone: when one stream stops and
// the Sync holds back every set, these still say which stream it was.
inline constexpr const char* depthStampStream = "depthStamps";
inline constexpr const char* colorStampStream = "colorStamps";
inline constexpr const char* irStampStream = "irStamps";

// The stamp stream of depth, color or ir; null for anything else.
const char* stampStream(kx::media::FrameType stream);

// The IMU reports of the graph, and how often the device reports on itself.
inline constexpr std::uint32_t accelerometerRateHz = 60;
inline constexpr float systemLoggerRateHz = 0.2f;

// What was built, for the rest of the start.
struct DeviceGraph {
    dai::EepromData eeprom;        // the profile's factory calibration
    CameraSockets sockets;
    bool color = false;            // ColorCamera into Sync
    bool depth = false;            // mono cameras and StereoDepth, depth into Sync
    bool infrared = false;         // StereoDepth's rectified right picture into Sync
    bool imu = false;              // IMU node and its stream
    kx::media::SizeBase<int> monoSize;  // 0x0 without depth
    kx::media::SizeBase<int> depthSize; // the mono size, or the colour size when aligned to colour
    kx::media::SizeBase<int> colorSize; // the requested colour size, whether colour is on or not
    dai::RawStereoDepthConfig stereoConfig; // StereoDepth's initial configuration
    std::vector<std::string> warnings;

    // The streams a complete set of the device store holds.
    kx::media::FrameType expectedMask() const;
};

// Is the accelerometer read while the cameras run: for skeletons, gravity rotation or the
// floor output.
bool needsGravity(const DriverSettings& settings);

// Adds the nodes for `settings` and the requested sizes ("WIDTHxHEIGHT", both always
// parsed) to `pipeline`, an empty graph. Refusals: std::runtime_error
// "Invalid sensor configuration: ..." (the profile lacks a wanted camera, named with the
// outputs that need it), "Invalid or unsupported align", "Align to color requires color
// output during beta", "IMU feature not supported on this sensor"; std::invalid_argument
// "Invalid sensor name: ..." for depth of a sensor whose depth is not a stereo pair's, and
// "Invalid resolution ..." from the resolution texts, the cameras' modes and the colour
// scaling; the JSON library's errors for a profile without "eeprom" or whose
// "camerasFeatures" is not a list. A refused graph keeps what was added.
DeviceGraph buildDeviceGraph(dai::Pipeline& pipeline, const DriverSettings& settings,
                             const HardwareProfile& profile, std::string_view depthResolution,
                             std::string_view colorResolution);

} // namespace kx::Sensor
