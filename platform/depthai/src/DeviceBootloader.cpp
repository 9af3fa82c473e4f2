/*
 * DeviceBootloader connects to a registered simulated device for bootloader use. It acquires the
 * device at connect and keeps it until close() releases it. Type and version queries come from the
 * device's preset, altered by armed faults. Flashing is simulated only for the embedded
 * bootloader, only to flash memory and only of the current type; any other request throws
 * logic_error. Progress is reported in quarters. After close, every call that goes through
 * connected() throws.
 */
#include "depthai/device/DeviceBootloader.hpp"

#include <functional>
#include <stdexcept>
#include <utility>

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
            // The connect fault throws before acquire, so the device is not held.
            if (auto text = device->faults().bootloaderConnectThrows)
                throw std::runtime_error(*text);
            device->acquire(daisim::SimDevice::Use::Bootloader);
            return device;
        }
    throw std::runtime_error(daisim::notAvailableText(info.mxid));
}

daisim::SimDevice& connected(const std::shared_ptr<daisim::SimDevice>& device)
{
    if (!device)
        throw std::runtime_error("Bootloader connection already closed");
    return *device;
}

void requireSimulated(const std::string& path)
{
    // Any non-empty path throws; an empty one means the embedded bootloader.
    if (!path.empty())
        throw std::logic_error("dai::DeviceBootloader: flashing a bootloader file is not simulated");
}

// Writes the embedded bootloader, reporting a quarter at a time on the calling thread. A
// refusal stops half way; a mismatch writes nothing that sticks.
std::tuple<bool, std::string> flash(daisim::SimDevice& device, const std::function<void(float)>& progress,
                                    bool user)
{
    const auto faults = device.faults();
    // With a refusal, the callback sees 0, 0.25 and 0.5, and then false is returned with the
    // fault's text; no version is recorded.
    for (const float fraction : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        if (faults.flashRefused && fraction > 0.5f)
            return {false, *faults.flashRefused};
        if (progress)
            progress(fraction);
    }
    // With a verify mismatch, progress still reaches 1 and the result is true, but the flashed
    // version stays as it was.
    if (!faults.verifyMismatch)
        device.setFlashedBootloader(daisim::embeddedBootloaderVersion(), user);
    return {true, ""};
}

} // namespace

DeviceBootloader::DeviceBootloader(const DeviceInfo& devInfo) : DeviceBootloader(devInfo, false) {}

// Only an argument that is exactly bool matches this template, so a value that merely converts to
// bool cannot select it.
template <typename T, std::enable_if_t<std::is_same<T, bool>::value, bool>>
DeviceBootloader::DeviceBootloader(const DeviceInfo& devInfo, T allowFlashingBootloader)
    : device_(connect(devInfo)), allowFlashingBootloader_(allowFlashingBootloader),
      embedded_(device_->state() == X_LINK_UNBOOTED)
{
}

// An explicit instantiation for bool, because the template's body is defined only in this file.
template DeviceBootloader::DeviceBootloader(const DeviceInfo&, bool);

DeviceBootloader::~DeviceBootloader() { close(); }

void DeviceBootloader::close()
{
    // Releases the device at most once; a second close, or the destructor after close, finds
    // device_ empty.
    if (device_)
        device_->release();
    device_.reset();
}

Version DeviceBootloader::getEmbeddedBootloaderVersion() { return daisim::embeddedBootloaderVersion(); }

bool DeviceBootloader::isEmbeddedVersion() const { return embedded_; }

bool DeviceBootloader::isUserBootloader() { return connected(device_).userBootloader(); }

bool DeviceBootloader::isUserBootloaderSupported() { return connected(device_).preset().userBootloaderSupported; }

DeviceBootloader::Type DeviceBootloader::getType() const
{
    const auto& device = connected(device_);
    return device.faults().bootloaderType.value_or(device.preset().bootloaderType);
}

tl::optional<Version> DeviceBootloader::getFlashedVersion() const
{
    const auto& device = connected(device_);
    const auto faults = device.faults();
    if (faults.flashedVersionAbsent)
        return tl::nullopt;
    // This fault reports the embedded version whatever was flashed.
    if (faults.flashedVersionEqual)
        return getEmbeddedBootloaderVersion();
    return libraryOptional(device.flashedBootloader());
}

// The bootloader that runs: the flashed one, else the one the library booted it with.
Version DeviceBootloader::getVersion() const { return getFlashedVersion().value_or(getEmbeddedBootloaderVersion()); }

std::tuple<bool, std::string> DeviceBootloader::flashBootloader(std::function<void(float)> progressCallback,
                                                                const std::string& path)
{
    // Passes the current type, so the type check in the full form always passes.
    return flashBootloader(Memory::FLASH, getType(), std::move(progressCallback), path);
}

std::tuple<bool, std::string> DeviceBootloader::flashBootloader(Memory memory, Type type,
                                                                std::function<void(float)> progressCallback,
                                                                const std::string& path)
{
    auto& device = connected(device_);
    // Checked before the path, memory and type, so a connection without permission throws
    // invalid_argument even for requests that are not simulated.
    if (!allowFlashingBootloader_)
        throw std::invalid_argument("This bootloader connection does not allow flashing the bootloader; "
                                    "connect with allowFlashingBootloader set");
    requireSimulated(path);
    // AUTO is treated as the flash memory.
    if (memory != Memory::AUTO && memory != Memory::FLASH)
        throw std::logic_error("dai::DeviceBootloader: flashing other memory than the flash is not simulated");
    if (type != Type::AUTO && type != getType())
        throw std::logic_error("dai::DeviceBootloader: changing the bootloader type is not simulated");
    return flash(device, progressCallback, false);
}

std::tuple<bool, std::string> DeviceBootloader::flashUserBootloader(std::function<void(float)> progressCallback,
                                                                    const std::string& path)
{
    auto& device = connected(device_);
    requireSimulated(path);
    // The user bootloader needs no allowFlashingBootloader flag, only support in the preset.
    if (!device.preset().userBootloaderSupported)
        throw std::runtime_error("This bootloader does not support a user bootloader");
    return flash(device, progressCallback, true);
}

} // namespace dai
