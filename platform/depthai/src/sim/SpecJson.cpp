// The JSON configuration of simulated devices: missing keys keep their defaults.
#include <stdexcept>

#include "daisim/DeviceSpec.hpp"
#include "daisim/Faults.hpp"

namespace daisim {
namespace {

template <class T>
void read(const nlohmann::json& j, const char* key, T& into)
{
    if (auto found = j.find(key); found != j.end())
        found->get_to(into);
}

template <class T>
void read(const nlohmann::json& j, const char* key, std::optional<T>& into)
{
    if (auto found = j.find(key); found != j.end())
        into = found->get<T>();
}

void read(const nlohmann::json& j, const char* key, std::optional<std::chrono::milliseconds>& into)
{
    if (auto found = j.find(key); found != j.end())
        into = std::chrono::milliseconds(found->get<std::int64_t>());
}

void read(const nlohmann::json& j, const char* key, std::optional<dai::Version>& into)
{
    if (auto found = j.find(key); found != j.end())
        into = dai::Version(found->get<std::string>());
}

} // namespace

void from_json(const nlohmann::json& j, TimedLog& log)
{
    read(j, "level", log.level);
    read(j, "text", log.text);
    log.at = std::chrono::milliseconds(j.value("atMs", std::int64_t{0}));
}

void from_json(const nlohmann::json& j, ControlSendFault& fault)
{
    read(j, "stream", fault.stream);
    read(j, "after", fault.after);
    read(j, "text", fault.text);
}

void from_json(const nlohmann::json& j, Faults& f)
{
    read(j, "listingThrows", f.listingThrows);
    read(j, "hidden", f.hidden);
    read(j, "inUseElsewhere", f.inUseElsewhere);
    read(j, "appearAfterMs", f.appearAfter);
    read(j, "openThrows", f.openThrows);
    read(j, "startThrows", f.startThrows);
    read(j, "meshLimitBytes", f.meshLimitBytes);
    read(j, "startupLogs", f.startupLogs);
    read(j, "probeSilent", f.probeSilent);
    if (auto bytes = j.find("probeBytes"); bytes != j.end()) {
        const auto text = bytes->get<std::string>();
        f.probeBytes = std::vector<std::uint8_t>(text.begin(), text.end());
    }
    read(j, "productName", f.productName);
    read(j, "usbSpeed", f.usbSpeed);
    read(j, "bootloaderVersionNone", f.bootloaderVersionNone);
    read(j, "bootloaderVersion", f.bootloaderVersion);
    read(j, "imuExtrinsicsMissing", f.imuExtrinsicsMissing);
    read(j, "intrinsics2x3", f.intrinsics2x3);
    read(j, "cameraWithoutData", f.cameraWithoutData);
    read(j, "zeroSpecTranslation", f.zeroSpecTranslation);
    read(j, "controlSendThrows", f.controlSendThrows);
    read(j, "projectorReturnsFalse", f.projectorReturnsFalse);
    read(j, "projectorThrows", f.projectorThrows);
    read(j, "deviceState", f.deviceState);
    read(j, "bootloaderType", f.bootloaderType);
    read(j, "flashedVersionAbsent", f.flashedVersionAbsent);
    read(j, "flashedVersionEqual", f.flashedVersionEqual);
    read(j, "bootloaderConnectThrows", f.bootloaderConnectThrows);
}

void from_json(const nlohmann::json& j, DeviceSpec& spec)
{
    read(j, "mxid", spec.mxid);
    read(j, "name", spec.name);
    read(j, "preset", spec.preset);
    if (auto mode = j.find("mode"); mode != j.end()) {
        const auto text = mode->get<std::string>();
        if (text == "realtime")
            spec.mode = Mode::RealTime;
        else if (text == "step")
            spec.mode = Mode::Step;
        else
            throw std::invalid_argument("Unknown simulator mode: " + text);
    }
    if (auto boot = j.find("bootTimeMs"); boot != j.end())
        spec.bootTime = std::chrono::milliseconds(boot->get<std::int64_t>());
    read(j, "distortionFree", spec.distortionFree);
    read(j, "faults", spec.faults);
}

} // namespace daisim
