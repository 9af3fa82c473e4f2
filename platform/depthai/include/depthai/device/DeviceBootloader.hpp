// A connection to a device's bootloader: what it is and which version is flashed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>

#include "depthai-shared/common/optional.hpp"
#include "depthai/device/Version.hpp"
#include "depthai/xlink/XLinkConnection.hpp"

namespace daisim {
class SimDevice;
}

namespace dai {

class DeviceBootloader {
public:
    using Version = dai::Version;
    enum class Type : std::int32_t { AUTO = -1, USB = 0, NETWORK = 1 };
    enum class Memory : std::int32_t { AUTO = -1, FLASH = 0, EMMC = 1 };

    // Connects, flashing not allowed; throws std::runtime_error when the device is open,
    // absent or refuses.
    explicit DeviceBootloader(const DeviceInfo& devInfo);
    // The same, with flashing the bootloader allowed or not. The flag is a bool and
    // nothing else: a path or a number given here does not convert to it.
    template <typename T, std::enable_if_t<std::is_same<T, bool>::value, bool> = true>
    DeviceBootloader(const DeviceInfo& devInfo, T allowFlashingBootloader);
    ~DeviceBootloader();
    DeviceBootloader(const DeviceBootloader&) = delete;
    DeviceBootloader& operator=(const DeviceBootloader&) = delete;

    static Version getEmbeddedBootloaderVersion();

    // True when the library booted its own embedded bootloader: the device was found
    // unbooted rather than waiting in the bootloader on its flash.
    bool isEmbeddedVersion() const;
    bool isUserBootloader();
    bool isUserBootloaderSupported();
    Type getType() const;
    tl::optional<Version> getFlashedVersion() const;
    Version getVersion() const;
    bool isAllowedFlashingBootloader() const { return allowFlashingBootloader_; }

    // Flashes the library's embedded bootloader, calling `progressCallback` on the calling
    // thread with rising fractions from 0 to 1; {true, ""} once the flashed version is the
    // embedded one, {false, why} when the device refuses. The first form flashes the type the
    // device has. A connection not allowed to flash the bootloader throws
    // std::invalid_argument; a file (`path`), another memory than the flash or another type
    // than the device's are not simulated and throw std::logic_error.
    std::tuple<bool, std::string> flashBootloader(std::function<void(float)> progressCallback,
                                                  const std::string& path = "");
    std::tuple<bool, std::string> flashBootloader(Memory memory, Type type,
                                                  std::function<void(float)> progressCallback,
                                                  const std::string& path = "");
    // The same for a user bootloader, which leaves the factory one in place; throws
    // std::runtime_error when the bootloader does not support one.
    std::tuple<bool, std::string> flashUserBootloader(std::function<void(float)> progressCallback,
                                                      const std::string& path = "");

    void close();

private:
    std::shared_ptr<daisim::SimDevice> device_;
    bool allowFlashingBootloader_;
    bool embedded_ = false;
};

} // namespace dai
