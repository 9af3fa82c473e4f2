#include "sensor/HardwareProfileFile.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

#include "sensor/DeviceProbe.h"
#include "utility/UserFiles.h"

namespace kx::Sensor {
namespace {

std::filesystem::path hardwareProfilePath(const std::string& mxid)
{
    return kx::utility::localAppDataPath(mxid + ".json");
}

// The file's first profile when the file is one this program can use.
std::optional<HardwareProfile> readProfile(const std::string& mxid)
{
    try {
        const auto database =
            nlohmann::json::parse(kx::utility::readFile(hardwareProfilePath(mxid))).get<HardwareDatabase>();
        if (database.schema == hardwareSchema && database.version >= hardwareVersion && !database.hardware.empty())
            return database.hardware.begin()->second;
    } catch (const std::exception&) {
        // Missing, unreadable or foreign: the probe replaces it.
    }
    return std::nullopt;
}

void writeProfile(const std::string& mxid, const HardwareProfile& profile)
{
    try {
        const HardwareDatabase database{hardwareSchema, hardwareVersion, {{profile.token, profile}}};
        kx::utility::writeFile(hardwareProfilePath(mxid), nlohmann::json(database).dump());
    } catch (const std::exception&) {
        // Without the file the next open probes again; this one goes on.
    }
}

} // namespace

HardwareProfile loadHardwareProfile(std::string mxid)
{
    if (auto profile = readProfile(mxid))
        return std::move(*profile);
    HardwareProfile probed = probeDevice(mxid);
    writeProfile(mxid, probed);
    return probed;
}

} // namespace kx::Sensor
