/*
 * Reads the simulator's configuration tree into Config, DeviceSpec and Faults values. Each reader
 * first calls requireObject with the keys it accepts, then reads only the keys present, so an
 * absent key keeps its struct default. Every value is read by the ConfigNode accessor for its
 * kind, with a range taken from the constants below. A bad value goes to refuse, which does not
 * return; kind and version end on it with no return of their own. readConfig reads each device
 * with deviceSpec, which reads faults, scene and rig pose and then checks the fault stream names
 * against the preset's capture streams. Duplicate MxIds are refused as each device is added.
 */
#include "SpecJson.hpp"

#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "FaultStreams.hpp"
#include "Preset.hpp"
#include "daisim/Faults.hpp"
#include "scene/SceneJson.hpp"

namespace daisim {
namespace {

// The ranges a configuration may use. Times stay far inside the 64-bit nanoseconds the
// device clock counts in, and tick numbers times a frame period too.
constexpr std::int64_t oneDayMs = 24 * 60 * 60 * 1000;
// 100 days, 8,640,000,000 ms, so a boot time needs the 64-bit integer read.
constexpr std::int64_t maxBootTimeMs = 100 * oneDayMs;
constexpr double maxLatencyMs = 60000;
constexpr double maxColorOffsetMs = 1000;
// A billion ticks. fromTick, atTick, ticks and stopAfter all stop here, and so do the int fields
// reorderEvery and after, since 1e9 is below the int maximum of 2,147,483,647.
constexpr std::int64_t maxTick = 1000000000;
// 60 seconds in nanoseconds, the bound for timestamp jumps and per-stream skew in either
// direction.
constexpr std::int64_t maxShiftNs = 60LL * 1000 * 1000 * 1000;
// 2^32 - 1, so the later casts of seeds to std::uint32_t keep every accepted value exactly.
constexpr std::int64_t maxSeed = 4294967295LL;
constexpr std::int64_t maxMeshBytes = 1LL << 40;
constexpr double maxAngle = 360;
constexpr double maxTranslationMm = 1e6;
constexpr double maxImuMs2 = 1000;
constexpr double minTimeScale = 0.0001;
constexpr double maxTimeScale = 1000;
constexpr std::size_t mxidDigits = 18;

// The cast truncates toward zero: 1.5 ms gives 1,500,000 ns, and the largest input, 60000 ms of
// latency, gives 6e13 ns.
std::chrono::nanoseconds fromMilliseconds(double ms)
{
    // Within the ranges above, a whole number of nanoseconds fits easily.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(ms * 1e6));
}

// Only whole, non-negative milliseconds are accepted, up to the given maximum.
std::chrono::milliseconds milliseconds(const ConfigNode& node, std::int64_t max)
{
    return std::chrono::milliseconds(node.integer(0, max));
}

template <class Enum>
Enum enumeration(const ConfigNode& node, std::int64_t min, std::int64_t max)
{
    return static_cast<Enum>(node.integer(min, max));
}

// Names are tried in table order. The list of names is built during the same loop, so it is
// complete only when nothing matched, which is the only case where it is used. Mode, for example,
// gives "must be one of realtime, step".
template <class Kind, std::size_t N>
Kind kind(const ConfigNode& node, const std::pair<const char*, Kind> (&names)[N])
{
    const auto text = node.text();
    std::string list;
    for (const auto& [name, value] : names) {
        if (text == name)
            return value;
        list += (list.empty() ? "" : ", ") + std::string(name);
    }
    node.refuse("must be one of " + list);
}

// Exactly three elements, each within minus to plus limit; two or four elements are refused before
// any is read.
std::array<double, 3> triple(const ConfigNode& node, double limit)
{
    const auto elements = node.elements();
    if (elements.size() != 3)
        node.refuse("must be a list of three numbers");
    std::array<double, 3> values{};
    for (std::size_t i = 0; i < 3; ++i)
        values[i] = elements[i].number(-limit, limit);
    return values;
}

// hex starts false for any length other than 18, so the loop cannot make it true. The text is
// returned as written, keeping the case of its letters.
std::string mxid(const ConfigNode& node)
{
    const auto text = node.text();
    bool hex = text.size() == mxidDigits;
    for (char c : text)
        hex = hex && std::isxdigit(static_cast<unsigned char>(c));
    if (!hex)
        node.refuse("must be 18 hexadecimal digits");
    return text;
}

std::string nonEmpty(const ConfigNode& node)
{
    auto text = node.text();
    if (text.empty())
        node.refuse("must not be empty");
    return text;
}

// Lookup in preset() is the whole check. Only std::invalid_argument becomes a refusal, and other
// exceptions pass through. The refusal lists its names as written here, so a new preset needs
// adding to this text as well.
std::string presetKey(const ConfigNode& node)
{
    auto text = node.text();
    try {
        (void)preset(text);
    } catch (const std::invalid_argument&) {
        node.refuse("must be one of oakd, oakdpro, oakdlite, oakdpropoe, oak1, wifi, tof, usbeth");
    }
    return text;
}

// Any exception from parsing the version text becomes a refusal.
dai::Version version(const ConfigNode& node)
{
    const auto text = node.text();
    try {
        return dai::Version(text);
    } catch (const std::exception&) {
        node.refuse("must be a version as major.minor.patch");
    }
}

// The stream name is taken as any text here; deviceSpec checks it later against the preset's
// capture streams.
FrameFault frameFault(const ConfigNode& node)
{
    static constexpr std::pair<const char*, FrameFault::Kind> names[] = {
        {"drop", FrameFault::Kind::Drop},
        {"zeroWidth", FrameFault::Kind::ZeroWidth},
        {"oneByteShort", FrameFault::Kind::OneByteShort},
        {"bitstream", FrameFault::Kind::Bitstream}};
    node.requireObject({"stream", "kind", "fromTick", "ticks"});
    FrameFault fault;
    if (auto v = node.find("stream"))
        fault.stream = v->text();
    if (auto v = node.find("kind"))
        fault.kind = kind(*v, names);
    if (auto v = node.find("fromTick"))
        fault.fromTick = v->integer(0, maxTick);
    // Zero ticks is accepted.
    if (auto v = node.find("ticks"))
        fault.ticks = v->integer(0, maxTick);
    return fault;
}

TimestampFault timestampFault(const ConfigNode& node)
{
    static constexpr std::pair<const char*, TimestampFault::Kind> names[] = {
        {"duplicate", TimestampFault::Kind::Duplicate}, {"jump", TimestampFault::Kind::Jump}};
    node.requireObject({"stream", "kind", "atTick", "jumpNs"});
    TimestampFault fault;
    if (auto v = node.find("stream"))
        fault.stream = v->text();
    if (auto v = node.find("kind"))
        fault.kind = kind(*v, names);
    if (auto v = node.find("atTick"))
        fault.atTick = v->integer(0, maxTick);
    // The jump may be negative, down to minus 60 seconds.
    if (auto v = node.find("jumpNs"))
        fault.jump = std::chrono::nanoseconds(v->integer(-maxShiftNs, maxShiftNs));
    return fault;
}

DeliveryFault deliveryFault(const ConfigNode& node)
{
    node.requireObject({"stream", "delayMs", "reorderEvery"});
    DeliveryFault fault;
    if (auto v = node.find("stream"))
        fault.stream = v->text();
    if (auto v = node.find("delayMs"))
        fault.delay = milliseconds(*v, oneDayMs);
    if (auto v = node.find("reorderEvery"))
        fault.reorderEvery = static_cast<int>(v->integer(0, maxTick));
    return fault;
}

StallFault stallFault(const ConfigNode& node)
{
    node.requireObject({"stream", "fromTick", "durationMs"});
    StallFault fault;
    if (auto v = node.find("stream"))
        fault.stream = v->text();
    if (auto v = node.find("fromTick"))
        fault.fromTick = v->integer(0, maxTick);
    if (auto v = node.find("durationMs"))
        fault.duration = milliseconds(*v, oneDayMs);
    return fault;
}

DisconnectFault disconnectFault(const ConfigNode& node)
{
    node.requireObject({"atTick", "reappearAfterMs"});
    DisconnectFault fault;
    if (auto v = node.find("atTick"))
        fault.atTick = v->integer(0, maxTick);
    if (auto v = node.find("reappearAfterMs"))
        fault.reappearAfter = milliseconds(*v, oneDayMs);
    return fault;
}

ImuFault imuFault(const ConfigNode& node)
{
    node.requireObject({"zeros", "stopAfter", "noise", "bias", "seed"});
    ImuFault fault;
    if (auto v = node.find("zeros"))
        fault.zeros = v->boolean();
    if (auto v = node.find("stopAfter"))
        fault.stopAfter = v->integer(0, maxTick);
    if (auto v = node.find("noise"))
        fault.noise = v->number(0, maxImuMs2);
    if (auto v = node.find("bias"))
        fault.bias = triple(*v, maxImuMs2);
    // The seed may be zero.
    if (auto v = node.find("seed"))
        fault.seed = static_cast<std::uint32_t>(v->integer(0, maxSeed));
    return fault;
}

TimedLog timedLog(const ConfigNode& node)
{
    node.requireObject({"level", "text", "atMs"});
    TimedLog log;
    // Any integer from 0 up to the numeric value of OFF is accepted and cast to the enum.
    if (auto v = node.find("level"))
        log.level = enumeration<dai::LogLevel>(*v, 0, static_cast<std::int64_t>(dai::LogLevel::OFF));
    if (auto v = node.find("text"))
        log.text = v->text();
    if (auto v = node.find("atMs"))
        log.at = milliseconds(*v, oneDayMs);
    return log;
}

ControlSendFault controlSendFault(const ConfigNode& node)
{
    node.requireObject({"stream", "after", "text"});
    ControlSendFault fault;
    if (auto v = node.find("stream"))
        fault.stream = v->text();
    if (auto v = node.find("after"))
        fault.after = static_cast<int>(v->integer(0, maxTick));
    if (auto v = node.find("text"))
        fault.text = v->text();
    return fault;
}

// Reads each element in order with the given reader; the first bad element refuses the whole list.
template <class T>
std::vector<T> list(const ConfigNode& node, T (*read)(const ConfigNode&))
{
    std::vector<T> all;
    for (const auto& element : node.elements())
        all.push_back(read(element));
    return all;
}

} // namespace

// The accepted keys must match the keys read below. A key read here but missing from this list
// would be refused by requireObject before it was ever read.
Faults readFaults(const ConfigNode& node)
{
    node.requireObject({"listingThrows", "hidden", "inUseElsewhere", "appearAfterMs", "openThrows", "startThrows",
                        "meshLimitBytes", "startupLogs", "producerHoldMs", "probeSilent", "probeBytes", "productName",
                        "usbSpeed", "bootloaderVersionNone", "bootloaderVersion", "imuExtrinsicsMissing", "intrinsics2x3",
                        "cameraWithoutData", "zeroSpecTranslation", "controlSendThrows", "projectorReturnsFalse",
                        "projectorThrows", "deviceState", "bootloaderType", "flashedVersionAbsent",
                        "flashedVersionEqual", "bootloaderConnectThrows", "flashRefused", "verifyMismatch",
                        "imuUpdateRefused", "imuUpdateStuckAt", "imuUpdateFailsAt", "imuSilentAfterUpdate",
                        "disconnect", "frames", "skew", "timestamps", "delivery", "stalls", "imu"});
    Faults f;
    if (auto v = node.find("listingThrows"))
        f.listingThrows = v->text();
    if (auto v = node.find("hidden"))
        f.hidden = v->boolean();
    if (auto v = node.find("inUseElsewhere"))
        f.inUseElsewhere = v->boolean();
    if (auto v = node.find("appearAfterMs"))
        f.appearAfter = milliseconds(*v, oneDayMs);
    if (auto v = node.find("openThrows"))
        f.openThrows = v->text();
    if (auto v = node.find("startThrows"))
        f.startThrows = v->text();
    // At most 1 TiB, 2^40 bytes.
    if (auto v = node.find("meshLimitBytes"))
        f.meshLimitBytes = static_cast<std::size_t>(v->integer(0, maxMeshBytes));
    if (auto v = node.find("startupLogs"))
        f.startupLogs = list(*v, timedLog);
    if (auto v = node.find("producerHoldMs"))
        f.producerHold = milliseconds(*v, oneDayMs);
    if (auto v = node.find("probeSilent"))
        f.probeSilent = v->boolean();
    // Each character of the text becomes one byte, so a two-character text gives two bytes.
    if (auto v = node.find("probeBytes")) {
        const auto text = v->text();
        f.probeBytes = std::vector<std::uint8_t>(text.begin(), text.end());
    }
    if (auto v = node.find("productName"))
        f.productName = v->text();
    // Any integer from 0 up to the value of SUPER_PLUS is accepted.
    if (auto v = node.find("usbSpeed"))
        f.usbSpeed = enumeration<dai::UsbSpeed>(*v, 0, static_cast<std::int64_t>(dai::UsbSpeed::SUPER_PLUS));
    if (auto v = node.find("bootloaderVersionNone"))
        f.bootloaderVersionNone = v->boolean();
    if (auto v = node.find("bootloaderVersion"))
        f.bootloaderVersion = version(*v);
    if (auto v = node.find("imuExtrinsicsMissing"))
        f.imuExtrinsicsMissing = v->boolean();
    if (auto v = node.find("intrinsics2x3"))
        f.intrinsics2x3 = v->boolean();
    // The socket must lie between CAM_A and CAM_J inclusive, taken as integers.
    if (auto v = node.find("cameraWithoutData"))
        f.cameraWithoutData = enumeration<dai::CameraBoardSocket>(
            *v, static_cast<std::int64_t>(dai::CameraBoardSocket::CAM_A),
            static_cast<std::int64_t>(dai::CameraBoardSocket::CAM_J));
    if (auto v = node.find("zeroSpecTranslation"))
        f.zeroSpecTranslation = v->boolean();
    if (auto v = node.find("controlSendThrows"))
        f.controlSendThrows = controlSendFault(*v);
    if (auto v = node.find("projectorReturnsFalse"))
        f.projectorReturnsFalse = v->boolean();
    if (auto v = node.find("projectorThrows"))
        f.projectorThrows = v->text();
    // The idle states a device can be found in: booted (1) to flash-booted (4).
    if (auto v = node.find("deviceState"))
        f.deviceState = enumeration<decltype(f.deviceState)::value_type>(*v, 1, 4);
    // Any integer from the USB type up to the NETWORK type is accepted.
    if (auto v = node.find("bootloaderType"))
        f.bootloaderType = enumeration<dai::DeviceBootloader::Type>(
            *v, static_cast<std::int64_t>(dai::DeviceBootloader::Type::USB),
            static_cast<std::int64_t>(dai::DeviceBootloader::Type::NETWORK));
    if (auto v = node.find("flashedVersionAbsent"))
        f.flashedVersionAbsent = v->boolean();
    if (auto v = node.find("flashedVersionEqual"))
        f.flashedVersionEqual = v->boolean();
    if (auto v = node.find("bootloaderConnectThrows"))
        f.bootloaderConnectThrows = v->text();
    if (auto v = node.find("flashRefused"))
        f.flashRefused = v->text();
    if (auto v = node.find("verifyMismatch"))
        f.verifyMismatch = v->boolean();
    if (auto v = node.find("imuUpdateRefused"))
        f.imuUpdateRefused = v->boolean();
    // A stuck update may stop anywhere from 0 to 100 percent.
    if (auto v = node.find("imuUpdateStuckAt"))
        f.imuUpdateStuckAt = static_cast<unsigned>(v->integer(0, 100));
    // An update that finishes at 100 percent has not failed.
    if (auto v = node.find("imuUpdateFailsAt"))
        f.imuUpdateFailsAt = static_cast<unsigned>(v->integer(0, 99));
    if (auto v = node.find("imuSilentAfterUpdate"))
        f.imuSilentAfterUpdate = v->boolean();
    // Armed once. SimDevice::takeDisconnect disarms it when its tick arrives.
    if (auto v = node.find("disconnect"))
        f.disconnect = disconnectFault(*v);
    if (auto v = node.find("frames"))
        f.frames = list(*v, frameFault);
    // Each member names a stream and its shift in nanoseconds, within plus or minus 60 seconds.
    if (auto v = node.find("skew"))
        for (const auto& [stream, shift] : v->members())
            f.skew[stream] = std::chrono::nanoseconds(shift.integer(-maxShiftNs, maxShiftNs));
    if (auto v = node.find("timestamps"))
        f.timestamps = list(*v, timestampFault);
    if (auto v = node.find("delivery"))
        f.delivery = list(*v, deliveryFault);
    if (auto v = node.find("stalls"))
        f.stalls = list(*v, stallFault);
    if (auto v = node.find("imu"))
        f.imu = imuFault(*v);
    return f;
}

namespace {

// Angles must lie within plus or minus 360, and each translation component within plus or minus
// 1e6 mm.
RigPose rigPose(const ConfigNode& node)
{
    node.requireObject({"roll", "pitch", "yaw", "translation"});
    RigPose pose;
    if (auto v = node.find("roll"))
        pose.roll = v->number(-maxAngle, maxAngle);
    if (auto v = node.find("pitch"))
        pose.pitch = v->number(-maxAngle, maxAngle);
    if (auto v = node.find("yaw"))
        pose.yaw = v->number(-maxAngle, maxAngle);
    if (auto v = node.find("translation"))
        pose.translation = triple(*v, maxTranslationMm);
    return pose;
}

} // namespace

// A null node stays null, and SimDevice then uses the default scene. Any other value is converted
// once only as a check, and the conversion's message becomes the refusal. The JSON itself is
// returned, not the converted Scene.
nlohmann::json readScene(const ConfigNode& node)
{
    if (node.json().is_null())
        return nullptr;
    try {
        (void)node.json().get<scene::Scene>();
    } catch (const std::exception& e) {
        node.refuse(e.what());
    }
    return node.json();
}

namespace {

// The key list must stay in step with the reads below, as in readFaults.
DeviceSpec deviceSpec(const ConfigNode& node)
{
    node.requireObject({"mxid", "name", "preset", "mode", "bootTimeMs", "distortionFree", "faults", "scene", "rigPose",
                        "stereoRealism", "frameTag", "colorEncoding", "colorPhaseMs", "colorJitterMs", "seed",
                        "latencyMs"});
    DeviceSpec spec;
    if (auto v = node.find("mxid"))
        spec.mxid = mxid(*v);
    if (auto v = node.find("name"))
        spec.name = nonEmpty(*v);
    if (auto v = node.find("preset"))
        spec.preset = presetKey(*v);
    if (auto v = node.find("mode")) {
        static constexpr std::pair<const char*, Mode> names[] = {{"realtime", Mode::RealTime}, {"step", Mode::Step}};
        spec.mode = kind(*v, names);
    }
    if (auto v = node.find("bootTimeMs"))
        spec.bootTime = milliseconds(*v, maxBootTimeMs);
    if (auto v = node.find("distortionFree"))
        spec.distortionFree = v->boolean();
    if (auto v = node.find("faults"))
        spec.faults = readFaults(*v);
    if (auto v = node.find("scene"))
        spec.scene = readScene(*v);
    if (auto v = node.find("rigPose"))
        spec.rigPose = rigPose(*v);
    // The value 0 to 2 is later cast to scene::Realism by StereoDepthRunner.
    if (auto v = node.find("stereoRealism"))
        spec.stereoRealism = static_cast<int>(v->integer(0, 2));
    if (auto v = node.find("frameTag"))
        spec.frameTag = v->boolean();
    if (auto v = node.find("colorEncoding")) {
        static constexpr std::pair<const char*, ColorEncoding> names[] = {{"nv12", ColorEncoding::Nv12},
                                                                           {"jpeg", ColorEncoding::Jpeg}};
        spec.colorEncoding = kind(*v, names);
    }
    // Phase and jitter are fractional milliseconds from 0 to 1000.
    if (auto v = node.find("colorPhaseMs"))
        spec.colorPhase = fromMilliseconds(v->number(0, maxColorOffsetMs));
    if (auto v = node.find("colorJitterMs"))
        spec.colorJitter = fromMilliseconds(v->number(0, maxColorOffsetMs));
    if (auto v = node.find("seed"))
        spec.seed = static_cast<std::uint32_t>(v->integer(0, maxSeed));
    if (auto v = node.find("latencyMs"))
        spec.latency = fromMilliseconds(v->number(0, maxLatencyMs));
    // No graph runs on a device being configured: its capture streams are what is known.
    if (auto v = node.find("faults")) {
        FaultStreams streams;
        streams.capture = captureStreams(preset(spec.preset));
        checkFaultStreams(*v, spec.faults, streams);
    }
    return spec;
}

} // namespace

Config readConfig(const ConfigNode& root)
{
    root.requireObject({"timeScale", "devices"});
    Config config;
    if (auto v = root.find("timeScale"))
        config.timeScale = v->number(minTimeScale, maxTimeScale);
    if (auto v = root.find("devices")) {
        const auto elements = v->elements();
        // Each device is read, then compared with every earlier one, so the later of two equal
        // MxIds is refused. For example, devices[2] with devices[0]'s MxId is refused on
        // devices[2], naming devices[0].
        for (std::size_t i = 0; i < elements.size(); ++i) {
            config.devices.push_back(deviceSpec(elements[i]));
            // Devices without an MxId share the default one, so the check follows the reading.
            for (std::size_t j = 0; j < i; ++j)
                if (config.devices[j].mxid == config.devices[i].mxid)
                    elements[i].refuse("has the MxId " + config.devices[i].mxid + " of devices[" + std::to_string(j) +
                                       "]; each device needs its own");
        }
    }
    return config;
}

} // namespace daisim
