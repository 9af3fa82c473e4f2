#include "sensor/HardwareProfileFile.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "sensor/DeviceProbe.h"
#include "sensor/ProfileCameras.h"
#include "utility/ControlCharacters.h"
#include "utility/ParseErrorText.h"
#include "utility/UserFiles.h"

namespace kx::Sensor {
namespace {

// The id comes from the device: it may name a file in the per-user folder and nowhere else.
void requireFileName(const std::string& mxid)
{
    const bool hostile = mxid.find_first_of("/\\") != std::string::npos || mxid.find("..") != std::string::npos ||
                         std::any_of(mxid.begin(), mxid.end(), kx::utility::isControlCharacter);
    if (hostile)
        throw std::invalid_argument(fmt::format(
            "Sensor id \"{}\" cannot name a hardware profile file: it holds a path separator, \"..\" or a control "
            "character",
            kx::utility::escapeControlCharacters(mxid)));
}

// None without a per-user folder: the probe's answer then serves this open alone.
std::optional<std::filesystem::path> hardwareProfilePath(const std::string& mxid)
{
    requireFileName(mxid);
    try {
        return kx::utility::localAppDataPath(mxid + ".json");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void reportUnusable(const std::filesystem::path& file, const std::string& problem)
{
    spdlog::warn("Hardware profile {} unusable, probing the camera again: {}", file.string(), problem);
}

// The library's own texts begin with its error's kind and number, which say nothing to a
// person reading the console.
std::string_view withoutErrorKind(std::string_view what)
{
    if (!what.empty() && what.front() == '[')
        if (const auto end = what.find("] "); end != std::string_view::npos)
            return what.substr(end + 2);
    return what;
}

// A profile with its camera data is a few KiB; a file far beyond that was not written
// by this program, and is not read at all.
constexpr std::size_t profileFileLimit = std::size_t{4} << 20;

// What keeps a profile from starting its camera, in words; none when it can.
std::optional<std::string> profileProblem(const HardwareProfile& profile)
{
    ProfileCameras cameras;
    try {
        cameras = profileCameras(profile.cap.custom);
    } catch (const std::exception& e) {
        return fmt::format("its camera data cannot be read ({})", withoutErrorKind(e.what()));
    }
    return cameraDataProblem(profile.cap, cameras);
}

// The file's first profile when the file is one this program can use. A missing or
// unreadable file, or one of another schema or an older version, is replaced without a
// word; one that is no profile file, or whose profile cannot start its camera, is named with
// what is wrong in it.
std::optional<HardwareProfile> readProfile(const std::filesystem::path& file)
{
    kx::utility::BoundedFile read;
    try {
        read = kx::utility::readFileUpTo(file, profileFileLimit);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!read.data) {
        reportUnusable(file, fmt::format("it holds {} bytes, more than the {} a profile may hold", read.size,
                                         profileFileLimit));
        return std::nullopt;
    }
    const std::string& text = *read.data;
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        reportUnusable(file, kx::utility::parseErrorText(text, e.byte));
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        // The parser's one other refusal: a number beyond a double.
        reportUnusable(file, "it holds a number too large to read");
        return std::nullopt;
    }
    HardwareDatabase database;
    try {
        database = document.get<HardwareDatabase>();
    } catch (const nlohmann::json::exception& e) {
        reportUnusable(file, fmt::format("not a hardware profile ({})", withoutErrorKind(e.what())));
        return std::nullopt;
    }
    if (database.schema != hardwareSchema || database.version < hardwareVersion || database.hardware.empty())
        return std::nullopt;
    HardwareProfile& first = database.hardware.begin()->second;
    if (const auto problem = profileProblem(first)) {
        reportUnusable(file, *problem);
        return std::nullopt;
    }
    return std::move(first);
}

void writeProfile(const std::filesystem::path& file, const HardwareProfile& profile)
{
    try {
        const HardwareDatabase database{hardwareSchema, hardwareVersion, {{profile.token, profile}}};
        kx::utility::writeFile(file, nlohmann::json(database).dump());
    } catch (const std::exception&) {
        // Without the file the next open probes again; this one goes on.
    }
}

} // namespace

HardwareProfile loadHardwareProfile(std::string mxid)
{
    const auto file = hardwareProfilePath(mxid);
    if (file)
        if (auto profile = readProfile(*file))
            return std::move(*profile);
    HardwareProfile probed = probeDevice(mxid);
    if (file)
        writeProfile(*file, probed);
    return probed;
}

HardwareProfile reprobeHardwareProfile(const std::string& mxid)
{
    const auto file = hardwareProfilePath(mxid);
    HardwareProfile probed = probeDevice(mxid);
    if (file)
        writeProfile(*file, probed);
    return probed;
}

} // namespace kx::Sensor
