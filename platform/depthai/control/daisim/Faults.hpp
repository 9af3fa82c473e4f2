// Faults a simulated device can be armed with, per device, from code or the JSON
// configuration. Every member is off by default.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "depthai-shared/log/LogLevel.hpp"
#include "depthai/common/CameraBoardSocket.hpp"
#include "depthai/common/UsbSpeed.hpp"
#include "depthai/device/DeviceBootloader.hpp"
#include "depthai/device/Version.hpp"
#include "depthai/xlink/XLinkConnection.hpp"

namespace daisim {

// A device log message sent `at` after the graph started.
struct TimedLog {
    dai::LogLevel level = dai::LogLevel::ERR;
    std::string text;
    std::chrono::milliseconds at{0};
};

// The link of an input stream fails as the device reads the (after+1)-th message: that
// message is lost, the queue closes with `text`, and every later send throws it.
struct ControlSendFault {
    std::string stream;
    int after = 0;
    std::string text = "Control send failed";
};

// What happens to the messages a node makes for one stream ("color", "left", "right",
// "depth", "rectifiedRight", "imu") from tick `fromTick` on, for `ticks` ticks or forever:
// none are made, or the frames are corrupt (zero width, one byte short, or typed BITSTREAM).
struct FrameFault {
    enum class Kind { Drop, ZeroWidth, OneByteShort, Bitstream };
    std::string stream;
    Kind kind = Kind::Drop;
    std::int64_t fromTick = 0;
    std::optional<std::int64_t> ticks;
};

// Device time stamps of one output stream ("sync", "imu", ...): Duplicate gives the
// message of tick `atTick` the time of the one before; Jump moves the time of every
// message from that tick on by `jump` (backwards when negative).
struct TimestampFault {
    enum class Kind { Duplicate, Jump };
    std::string stream;
    Kind kind = Kind::Duplicate;
    std::int64_t atTick = 0;
    std::chrono::nanoseconds jump{0};
};

// Late or out-of-order delivery on one output stream: every message arrives `delay` late;
// with `reorderEvery` n > 0, the first of every n messages is held back one tick more, so
// the next one overtakes it.
struct DeliveryFault {
    std::string stream;
    std::chrono::milliseconds delay{0};
    int reorderEvery = 0;
};

// Delivery on one output stream stops at tick `fromTick` for `duration` of the device
// clock: what the stream sends meanwhile is held and reaches the link when the stall ends,
// so in real time the host gets only the newest of it through the one-slot buffer (the
// others count as dropped); in step mode it gets all of it, in order. Named for an input
// stream ("colorControl", ...), the device reads nothing from it meanwhile: the queue's
// writer holds one message and the queue fills.
struct StallFault {
    std::string stream;
    std::int64_t fromTick = 0;
    std::chrono::milliseconds duration{0};
};

// The device drops off the bus before tick `atTick` runs (once), and comes back
// `reappearAfter` later if set.
struct DisconnectFault {
    std::int64_t atTick = 0;
    std::optional<std::chrono::milliseconds> reappearAfter;
};

// The accelerometer: zeros instead of gravity, silence after `stopAfter` samples, seeded
// normal noise of `noise` m/s2 and a constant bias in m/s2.
struct ImuFault {
    bool zeros = false;
    std::optional<std::int64_t> stopAfter;
    double noise = 0;
    std::array<double, 3> bias{0, 0, 0};
    std::uint32_t seed = 1;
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
    // In real time the producer starts this long (of the device clock) after the graph, as on
    // a machine too loaded to run it at once.
    std::optional<std::chrono::milliseconds> producerHold;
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

    // Streaming.
    std::optional<DisconnectFault> disconnect;
    std::vector<FrameFault> frames;
    std::map<std::string, std::chrono::nanoseconds> skew;  // capture time shift per stream
    std::vector<TimestampFault> timestamps;
    std::vector<DeliveryFault> delivery;
    std::vector<StallFault> stalls;
    ImuFault imu;

    // Bootloader.
    std::optional<XLinkDeviceState_t> deviceState;         // the idle state discovery reports
    std::optional<dai::DeviceBootloader::Type> bootloaderType;
    bool flashedVersionAbsent = false;
    bool flashedVersionEqual = false;                      // flashed = the library's embedded one
    std::optional<std::string> bootloaderConnectThrows;

    // Firmware updates.
    std::optional<std::string> flashRefused;               // flashing stops half way and fails with this text
    bool verifyMismatch = false;                           // a finished flash or IMU update leaves the old version
    bool imuUpdateRefused = false;                         // startIMUFirmwareUpdate returns false
    std::optional<unsigned> imuUpdateStuckAt;              // the IMU update stops at this percentage, unfinished
    std::optional<unsigned> imuUpdateFailsAt;              // the IMU update finishes at this percentage, short of 100
    bool imuSilentAfterUpdate = false;                     // once its firmware was updated the IMU sends nothing
};

// The streams a fault may name on one device. Capture faults (`frames`, `skew`) name the
// capture streams of its cameras and IMU ("color", "left", "right", "depth", "rectifiedRight",
// "imu", as it has them; `skew` shifts the cameras' alone). The others name the XLinkOut and
// XLinkIn streams of the graph: while one runs they are known, and checked against it.
struct FaultStreams {
    std::vector<std::string> capture;
    std::vector<std::string> outputs; // empty while no graph runs
    std::vector<std::string> inputs;
    bool graphRunning = false;
};

// In the configuration (Registry::loadConfig): the member names as keys, except durations,
// which are whole numbers of milliseconds under "appearAfterMs", "producerHoldMs",
// "reappearAfterMs", "delayMs", "durationMs" and, in each start-up log, "atMs", and of nanoseconds under
// "jumpNs" and as the values of "skew"; kinds as their names ("drop", "zeroWidth", "oneByteShort", "bitstream",
// "duplicate", "jump"); other enumerations as numbers; versions as dotted text;
// "probeBytes" as text; percentages as whole numbers. A stream the device does not have is
// refused there as a misspelt key is (see FaultStreams).

} // namespace daisim
