// Flashing a camera's bootloader: only a camera waiting in a network bootloader whose
// flashed version differs from the library's is flashed; the result is read back over a
// new connection.
#include "sensor/DeviceSelection.h"
#include "sensor/FirmwareUpdate.h"
#include "utility/ControlCharacters.h"

#include <depthai/device/DeviceBootloader.hpp>

#include <fmt/format.h>

#include <stdexcept>
#include <tuple>

namespace kx::Sensor {
namespace {

using namespace std::chrono_literals;

std::runtime_error notReady(const std::string& id)
{
    return std::runtime_error(fmt::format("{} {}", "Device has no firmware or it is not ready to connect", id));
}

// Used for refusals whose reason comes before the id and kind, as when the flashed version already
// matches.
std::runtime_error refusal(std::string_view message, const std::string& id, const std::string& kind)
{
    return std::runtime_error(fmt::format("{} {} {}", message, id, kind));
}

// Said of a camera that does not wait in its network bootloader, whose bootloader is then not
// for updating here.
constexpr std::string_view waitingOnly =
    ": a bootloader update (update ID bootloader) takes a camera waiting in its network bootloader";

std::runtime_error notWaiting(const std::string& id)
{
    return std::runtime_error(
        fmt::format("{} {}{}", "Device has no firmware or it is not ready to connect", id, waitingOnly));
}

std::runtime_error notNetwork(const std::string& id, const std::string& kind)
{
    return std::runtime_error(fmt::format("{} {} {}{}", "Firmware update not supported", id, kind, waitingOnly));
}

// Flashes with the library's progress shown from 35 to 80 percent.
void flash(dai::DeviceBootloader& bootloader, const std::string& id, const std::string& kind,
           const ProgressReport& report)
{
    // flashPercent maps the library's fraction to the 35 to 80 band; no text goes with these
    // reports.
    const auto progress = [&report](float fraction) { report(flashPercent(fraction), {}); };
    // Cameras that support a user bootloader get that flashed; others get the network bootloader
    // written to flash memory.
    const auto [flashed, message] =
        bootloader.isUserBootloaderSupported()
            ? bootloader.flashUserBootloader(progress)
            : bootloader.flashBootloader(dai::DeviceBootloader::Memory::FLASH, dai::DeviceBootloader::Type::NETWORK,
                                         progress);
    // Control characters in the library's message are escaped before it goes into the error text.
    if (!flashed)
        throw std::runtime_error(fmt::format("{} {} {}: {}", "Firmware update failed", id, kind,
                                             utility::escapeControlCharacters(message)));
}

} // namespace

// Checks only and flashes nothing: throws unless the camera waits in its bootloader and that
// bootloader is the network type.
void checkBootloaderUpdate(const std::string& id, const std::string& kind)
{
    const dai::DeviceInfo info = findDevice(id);
    if (info.state != X_LINK_BOOTLOADER)
        throw notWaiting(id);
    dai::DeviceBootloader bootloader(info);
    if (bootloader.getType() != dai::DeviceBootloader::Type::NETWORK)
        throw notNetwork(id, kind);
}

void updateBootloaderFirmware(const std::string& id, const std::string& kind, const ProgressReport& report,
                              const FirmwareTiming& timing)
{
    // Reports run 5, 15, 25, 35, through the 35 to 80 flash band, then 81 to 85, 95 and 100, so
    // progress never falls back.
    report(5, std::string(firmwareText::preparing));
    const dai::DeviceInfo info = findDevice(id);
    report(15, {});
    if (info.state != X_LINK_BOOTLOADER)
        throw notWaiting(id);

    const auto embedded = dai::DeviceBootloader::getEmbeddedBootloaderVersion();
    {
        // The second argument, absent from the read-only connections here, lets this connection
        // flash the bootloader itself.
        dai::DeviceBootloader bootloader(info, true);
        report(25, {});
        timing.pause(100ms);
        if (bootloader.getType() != dai::DeviceBootloader::Type::NETWORK)
            throw notNetwork(id, kind);
        const auto flashed = bootloader.getFlashedVersion();
        if (!flashed)
            throw notReady(id);
        // A camera already at the library's version throws instead of being flashed, so callers
        // see it as an error carrying this message.
        if (*flashed == embedded)
            throw refusal("Firmware is current, no update needed", id, kind);
        report(35, std::string(firmwareText::updating));
        timing.pause(100ms);
        flash(bootloader, id, kind, report);
        // The closing brace destroys this connection before the camera restarts, so the read-back
        // below has to open a new one.
        report(81, std::string(firmwareText::verifying));
    }

    // The device restarts into what was flashed.
    report(82, {});
    // Three one-second pauses give the restart time, reporting 83, 84 and 85.
    for (std::uint64_t percent = 83; percent <= 85; ++percent) {
        timing.pause(1s);
        report(percent, {});
    }
    dai::DeviceBootloader bootloader(info);
    report(95, {});
    const auto flashed = bootloader.getFlashedVersion();
    // Verification fails both when no flashed version can be read and when it differs from the
    // embedded one.
    if (!flashed || *flashed != embedded)
        throw refusal("Firmware update completed yet could not verify", id, kind);
    report(100, std::string(firmwareText::success));
}

} // namespace kx::Sensor
