// Product presets: what each simulated product is, modelled on the vendor's families.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "depthai-shared/common/ConnectionInterface.hpp"
#include "depthai-shared/common/EepromData.hpp"
#include "depthai/common/CameraFeatures.hpp"
#include "depthai/common/UsbSpeed.hpp"
#include "depthai/device/DeviceBootloader.hpp"
#include "depthai/device/Version.hpp"
#include "depthai/xlink/XLinkConnection.hpp"

namespace daisim {

struct Preset {
    std::string key;
    std::string productName;
    std::vector<dai::CameraFeatures> cameras;
    std::vector<std::tuple<std::string, int, int>> irDrivers;
    std::string imu;
    std::vector<dai::ConnectionInterface> interfaces;
    dai::UsbSpeed usbSpeed = dai::UsbSpeed::SUPER;
    XLinkDeviceState_t idleState = X_LINK_UNBOOTED;
    XLinkProtocol_t protocol = X_LINK_USB_VSC;
    std::optional<dai::Version> bootloaderVersion;
    dai::DeviceBootloader::Type bootloaderType = dai::DeviceBootloader::Type::USB;
    std::optional<dai::Version> flashedBootloader;
    bool userBootloaderSupported = false;
    dai::Version imuFirmware{3, 2, 0}; // a device without an IMU reports 0.0.0
    dai::EepromData eeprom;
};

// The preset of that key; an unknown key throws std::invalid_argument.
const Preset& preset(const std::string& key);

// Versions the library carries to flash.
dai::Version embeddedBootloaderVersion();
dai::Version embeddedImuFirmwareVersion();

} // namespace daisim
