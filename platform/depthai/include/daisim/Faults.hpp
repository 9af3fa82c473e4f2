// Faults a simulated device can be armed with, per device, from code or the JSON
// configuration. Every member is off by default.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "depthai/common/CameraBoardSocket.hpp"
#include "depthai/common/UsbSpeed.hpp"
#include "depthai/device/DeviceBootloader.hpp"
#include "depthai/device/DeviceInfo.hpp"
#include "depthai/device/Version.hpp"
#include "depthai/log/LogLevel.hpp"

namespace daisim {

// A device log message sent `at` after the graph started.
struct TimedLog {
    dai::LogLevel level = dai::LogLevel::ERR;
    std::string text;
    std::chrono::milliseconds at{0};
};

// Sends on an input stream fail from the (after+1)-th send on.
struct ControlSendFault {
    std::string stream;
    int after = 0;
    std::string text = "Control send failed";
};

struct Faults {
    // Discovery.
    std::optional<std::string> listingThrows;    // getAllAvailableDevices throws this text
    bool hidden = false;                         // never listed nor found
    bool inUseElsewhere = false;                 // held by another process: not listed, not openable
    std::optional<std::chrono::milliseconds> appearAfter; // plugged in this long after it was added (set it in the DeviceSpec)

    // Open and start.
    std::optional<std::string> openThrows;       // every Device constructor throws this text
    std::optional<std::string> startThrows;      // startPipeline throws this text
    std::optional<std::size_t> meshLimitBytes;   // larger meshes are refused like a wrong size
    std::vector<TimedLog> startupLogs;           // device logs after the graph starts
    bool probeSilent = false;                    // the probe script never sends
    std::optional<std::vector<std::uint8_t>> probeBytes; // the probe script sends these bytes

    // Identity.
    std::optional<std::string> productName;
    std::optional<dai::UsbSpeed> usbSpeed;
    bool bootloaderVersionNone = false;          // getBootloaderVersion reports none
    std::optional<dai::Version> bootloaderVersion;

    // Calibration as readCalibration returns it.
    bool imuExtrinsicsMissing = false;
    bool intrinsics2x3 = false;                  // every intrinsic matrix loses its last row
    std::optional<dai::CameraBoardSocket> cameraWithoutData;
    bool zeroSpecTranslation = false;

    // Controls.
    std::optional<ControlSendFault> controlSendThrows;
    bool projectorReturnsFalse = false;
    std::optional<std::string> projectorThrows;

    // Bootloader.
    std::optional<dai::XLinkDeviceState_t> deviceState;    // the idle state discovery reports
    std::optional<dai::DeviceBootloader::Type> bootloaderType;
    bool flashedVersionAbsent = false;
    bool flashedVersionEqual = false;                      // flashed = the library's embedded one
    std::optional<std::string> bootloaderConnectThrows;
};

// JSON form: the member names as keys, except durations, which are numbers of milliseconds
// under "appearAfterMs" and, in each start-up log, "atMs"; enumerations as numbers;
// versions as dotted text; "probeBytes" as text.
void from_json(const nlohmann::json& j, Faults& faults);

} // namespace daisim
