// A connection to a device's bootloader: what it is and which version is flashed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "depthai/device/DeviceInfo.hpp"
#include "depthai/device/Version.hpp"
#include "depthai/utility/Optional.hpp"

namespace daisim {
class SimDevice;
}

namespace dai {

class DeviceBootloader {
public:
    using Version = dai::Version;
    enum class Type : std::int32_t { AUTO = -1, USB = 0, NETWORK = 1 };
    enum class Memory : std::int32_t { AUTO = -1, FLASH = 0, EMMC = 1 };

    // Connects; throws std::runtime_error when the device is open, absent or refuses.
    explicit DeviceBootloader(const DeviceInfo& devInfo, bool allowFlashingBootloader = false);
    ~DeviceBootloader();
    DeviceBootloader(const DeviceBootloader&) = delete;
    DeviceBootloader& operator=(const DeviceBootloader&) = delete;

    static Version getEmbeddedBootloaderVersion();

    bool isEmbeddedVersion() const;
    bool isUserBootloader() const;
    bool isUserBootloaderSupported() const;
    Type getType() const;
    tl::optional<Version> getFlashedVersion() const;
    Version getVersion() const;
    bool isAllowedFlashingBootloader() const { return allowFlashingBootloader_; }

    // Flashing is not simulated yet: both throw std::logic_error.
    std::tuple<bool, std::string> flashBootloader(std::function<void(float)> progressCallback,
                                                  const std::string& path = "");
    std::tuple<bool, std::string> flashBootloader(Memory memory, Type type,
                                                  std::function<void(float)> progressCallback,
                                                  const std::string& path = "");
    std::tuple<bool, std::string> flashUserBootloader(std::function<void(float)> progressCallback,
                                                      const std::string& path = "");

    void close();

private:
    std::shared_ptr<daisim::SimDevice> device_;
    bool allowFlashingBootloader_;
};

} // namespace dai
