// The JSON configuration of simulated devices: missing keys keep their defaults.
#include <stdexcept>
#include <utility>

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

template <class Kind, std::size_t N>
Kind kind(const nlohmann::json& j, const std::pair<const char*, Kind> (&names)[N])
{
    const auto text = j.get<std::string>();
    for (const auto& [name, value] : names)
        if (text == name)
            return value;
    throw std::invalid_argument("Unknown fault kind: " + text);
}

double milliseconds(const nlohmann::json& j, const char* key, double fallback)
{
    return j.value(key, fallback);
}

std::chrono::nanoseconds fromMilliseconds(double ms)
{
    return std::chrono::nanoseconds(static_cast<std::int64_t>(ms * 1e6));
}

} // namespace

void from_json(const nlohmann::json& j, FrameFault& fault)
{
    static constexpr std::pair<const char*, FrameFault::Kind> names[] = {
        {"drop", FrameFault::Kind::Drop},
        {"zeroWidth", FrameFault::Kind::ZeroWidth},
        {"oneByteShort", FrameFault::Kind::OneByteShort},
        {"bitstream", FrameFault::Kind::Bitstream}};
    read(j, "stream", fault.stream);
    if (auto k = j.find("kind"); k != j.end())
        fault.kind = kind(*k, names);
    read(j, "fromTick", fault.fromTick);
    read(j, "ticks", fault.ticks);
}

void from_json(const nlohmann::json& j, TimestampFault& fault)
{
    static constexpr std::pair<const char*, TimestampFault::Kind> names[] = {
        {"duplicate", TimestampFault::Kind::Duplicate}, {"jump", TimestampFault::Kind::Jump}};
    read(j, "stream", fault.stream);
    if (auto k = j.find("kind"); k != j.end())
        fault.kind = kind(*k, names);
    read(j, "atTick", fault.atTick);
    fault.jump = std::chrono::nanoseconds(j.value("jumpNs", std::int64_t{0}));
}

void from_json(const nlohmann::json& j, DeliveryFault& fault)
{
    read(j, "stream", fault.stream);
    fault.delay = std::chrono::milliseconds(j.value("delayMs", std::int64_t{0}));
    read(j, "reorderEvery", fault.reorderEvery);
}

void from_json(const nlohmann::json& j, DisconnectFault& fault)
{
    read(j, "atTick", fault.atTick);
    read(j, "reappearAfterMs", fault.reappearAfter);
}

void from_json(const nlohmann::json& j, ImuFault& fault)
{
    read(j, "zeros", fault.zeros);
    read(j, "stopAfter", fault.stopAfter);
    read(j, "noise", fault.noise);
    read(j, "bias", fault.bias);
    read(j, "seed", fault.seed);
}

void from_json(const nlohmann::json& j, RigPose& pose)
{
    read(j, "roll", pose.roll);
    read(j, "pitch", pose.pitch);
    read(j, "yaw", pose.yaw);
    read(j, "translation", pose.translation);
}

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
    read(j, "disconnect", f.disconnect);
    read(j, "frames", f.frames);
    if (auto skew = j.find("skew"); skew != j.end())
        for (const auto& [stream, ns] : skew->items())
            f.skew[stream] = std::chrono::nanoseconds(ns.get<std::int64_t>());
    read(j, "timestamps", f.timestamps);
    read(j, "delivery", f.delivery);
    read(j, "imu", f.imu);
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
    read(j, "scene", spec.scene);
    read(j, "rigPose", spec.rigPose);
    read(j, "stereoRealism", spec.stereoRealism);
    read(j, "frameTag", spec.frameTag);
    spec.colorPhase = fromMilliseconds(milliseconds(j, "colorPhaseMs", spec.colorPhase.count() / 1e6));
    spec.colorJitter = fromMilliseconds(milliseconds(j, "colorJitterMs", spec.colorJitter.count() / 1e6));
    read(j, "seed", spec.seed);
    spec.latency = fromMilliseconds(milliseconds(j, "latencyMs", spec.latency.count() / 1e6));
}

} // namespace daisim
