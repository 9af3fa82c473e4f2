#include "depthai/device/DeviceBootloader.hpp"

#include <stdexcept>

#include "LibraryOptional.hpp"
#include "daisim/Registry.hpp"
#include "sim/Preset.hpp"
#include "sim/SimDevice.hpp"

namespace dai {
namespace {

std::shared_ptr<daisim::SimDevice> connect(const DeviceInfo& info)
{
    for (const auto& device : daisim::registry().snapshot())
        if (device->mxid() == info.mxid) {
            if (auto text = device->faults().bootloaderConnectThrows)
                throw std::runtime_error(*text);
            device->acquire(daisim::SimDevice::Use::Bootloader);
            return device;
        }
    throw std::runtime_error(daisim::notAvailableText(info.mxid));
}

} // namespace

DeviceBootloader::DeviceBootloader(const DeviceInfo& devInfo) : DeviceBootloader(devInfo, false) {}

template <typename T, std::enable_if_t<std::is_same<T, bool>::value, bool>>
DeviceBootloader::DeviceBootloader(const DeviceInfo& devInfo, T allowFlashingBootloader)
    : device_(connect(devInfo)), allowFlashingBootloader_(allowFlashingBootloader)
{
}

template DeviceBootloader::DeviceBootloader(const DeviceInfo&, bool);

DeviceBootloader::~DeviceBootloader() { close(); }

void DeviceBootloader::close()
{
    if (device_)
        device_->release();
    device_.reset();
}

Version DeviceBootloader::getEmbeddedBootloaderVersion() { return daisim::embeddedBootloaderVersion(); }

bool DeviceBootloader::isEmbeddedVersion() const { return false; }

bool DeviceBootloader::isUserBootloader() { return false; }

bool DeviceBootloader::isUserBootloaderSupported()
{
    if (!device_)
        throw std::runtime_error("Bootloader connection already closed");
    return device_->preset().userBootloaderSupported;
}

DeviceBootloader::Type DeviceBootloader::getType() const
{
    if (!device_)
        throw std::runtime_error("Bootloader connection already closed");
    return device_->faults().bootloaderType.value_or(device_->preset().bootloaderType);
}

tl::optional<Version> DeviceBootloader::getFlashedVersion() const
{
    if (!device_)
        throw std::runtime_error("Bootloader connection already closed");
    const auto faults = device_->faults();
    if (faults.flashedVersionAbsent)
        return tl::nullopt;
    if (faults.flashedVersionEqual)
        return getEmbeddedBootloaderVersion();
    return libraryOptional(device_->preset().flashedBootloader);
}

// The bootloader that runs: the flashed one, else the one the library booted it with.
Version DeviceBootloader::getVersion() const { return getFlashedVersion().value_or(getEmbeddedBootloaderVersion()); }

std::tuple<bool, std::string> DeviceBootloader::flashBootloader(std::function<void(float)>, const std::string&)
{
    throw std::logic_error("dai::DeviceBootloader::flashBootloader is not simulated yet");
}

std::tuple<bool, std::string> DeviceBootloader::flashBootloader(Memory, Type, std::function<void(float)>,
                                                                const std::string&)
{
    throw std::logic_error("dai::DeviceBootloader::flashBootloader is not simulated yet");
}

std::tuple<bool, std::string> DeviceBootloader::flashUserBootloader(std::function<void(float)>, const std::string&)
{
    throw std::logic_error("dai::DeviceBootloader::flashUserBootloader is not simulated yet");
}

} // namespace dai
