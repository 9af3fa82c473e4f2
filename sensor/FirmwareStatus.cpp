/*
 * Builds firmwareStatus's rows by connecting to the found camera twice in turn. The first
 * connection, through its bootloader, reads the bootloader's kind, type and flashed version; the
 * second, as a normal device, reads the inertial sensor's name and versions. Each connection sits
 * in its own block and is closed before the next opens, and row formats both kinds alike.
 */
#include "sensor/FirmwareStatus.h"

#include "sensor/DeviceSelection.h"

#include <depthai/device/Device.hpp>
#include <depthai/device/DeviceBootloader.hpp>

#include <fmt/format.h>

#include <utility>

namespace kx::Sensor {
namespace {

std::vector<std::string> row(const std::string& id, const char* kind, std::string installed,
                             const dai::Version& current, const dai::Version& latest)
{
    // "update" only when the installed version is strictly older than the latest; an equal or
    // newer one gives "no-update".
    return {"version", id, kind, std::move(installed), current.toString(), current < latest ? "update" : "no-update",
            latest.toString()};
}

const char* bootloaderKind(dai::DeviceBootloader& bootloader)
{
    if (bootloader.isEmbeddedVersion())
        return "embedded";
    // Embedded is tested first, so an embedded bootloader is never reported as user or factory.
    return bootloader.isUserBootloader() ? "user" : "factory";
}

} // namespace

std::vector<std::vector<std::string>> firmwareStatus(const std::string& id)
{
    const dai::DeviceInfo info = findDevice(id);
    std::vector<std::vector<std::string>> rows;
    {
        dai::DeviceBootloader bootloader(info);
        const char* kind = bootloaderKind(bootloader);
        const char* type = bootloader.getType() == dai::DeviceBootloader::Type::USB ? "usb" : "network";
        const auto flashed = bootloader.getFlashedVersion();
        const auto latest = dai::DeviceBootloader::getEmbeddedBootloaderVersion();
        // Closed here, before the next block opens the same camera as a Device.
        bootloader.close();
        // A bootloader reporting no flashed version gives no row.
        if (flashed)
            rows.push_back(row(id, "bootloader", fmt::format("{}-{}", kind, type), *flashed, latest));
    }
    {
        dai::Device device(info);
        const std::string imu = device.getConnectedIMU();
        // An empty name means no inertial sensor, and so no row.
        if (!imu.empty())
            rows.push_back(
                row(id, "imu", imu, device.getIMUFirmwareVersion(), device.getEmbeddedIMUFirmwareVersion()));
        device.close();
    }
    return rows;
}

} // namespace kx::Sensor
