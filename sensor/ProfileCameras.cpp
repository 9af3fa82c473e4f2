/*
 * Reads a profile's camera data from its custom JSON, first scanning every nested number so that
 * no float outside the 32-bit integer range reaches the camera library's conversions. From the
 * camera features it derives the capability flags. cameraDataProblem runs these checks in order:
 * an empty camera list, then a camera whose socket has no calibration entry, then stored
 * capabilities that differ from the derived ones. Each check returns its problem as a sentence at
 * once.
 */
#include "sensor/ProfileCameras.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "sensor/MissingCameras.h"
#include "utility/EchoedText.h"

namespace kx::Sensor {
namespace {

// True when any camera lists the type among its supported types; an empty list gives false.
bool supports(const std::vector<dai::CameraFeatures>& cameras, dai::CameraSensorType type)
{
    return std::any_of(cameras.begin(), cameras.end(), [type](const dai::CameraFeatures& camera) {
        return std::find(camera.supportedTypes.begin(), camera.supportedTypes.end(), type) !=
               camera.supportedTypes.end();
    });
}

// Exact name match, first one wins; the pointer stays valid only while the vector is unchanged.
const dai::CameraFeatures* named(const std::vector<dai::CameraFeatures>& cameras, const char* name)
{
    const auto found = std::find_if(cameras.begin(), cameras.end(),
                                    [name](const dai::CameraFeatures& camera) { return camera.name == name; });
    return found == cameras.end() ? nullptr : &*found;
}

// The camera library's conversions turn a JSON number into an integer member by a plain
// cast, which is undefined beyond the integer's range. The camera data's numbers (sizes,
// rates, sockets, calibration values) are all far smaller, so a larger one is refused
// before anything is converted.
void requireNumbersInRange(const nlohmann::json& value, const std::string& where)
{
    constexpr double limit = 2147483647.0;
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Written as a negated range test so that a NaN, which fails both comparisons, is refused
        // as well.
        if (!(number >= -limit && number <= limit))
            throw std::out_of_range(fmt::format("{} {} is out of range", where.empty() ? "/" : where, value.dump()));
    } else if (value.is_object()) {
        // Builds a path for the error text: the key "eeprom" under the root gives "/eeprom", and
        // array items add their index.
        for (const auto& [key, member] : value.items())
            requireNumbersInRange(member, where + "/" + kx::utility::echoed(key));
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            requireNumbersInRange(value[i], where + "/" + std::to_string(i));
    }
}

} // namespace

ProfileCameras profileCameras(const nlohmann::json& custom)
{
    // Raises the JSON library's own type error, so callers catch one kind of failure for wrong
    // types.
    if (!custom.is_object())
        throw nlohmann::json::type_error::create(302, std::string("type must be object, but is ") + custom.type_name(),
                                                 &custom);
    // The scan must come before any get<>(), since the conversions are where the out-of-range
    // casts would happen.
    requireNumbersInRange(custom, "");
    ProfileCameras cameras;
    cameras.eeprom = custom.at("eeprom").get<dai::EepromData>();
    // Anything but a list is the JSON library's type error.
    cameras.features = custom.at("camerasFeatures").get<std::vector<dai::CameraFeatures>>();
    return cameras;
}

CameraFlags cameraFlags(const std::vector<dai::CameraFeatures>& cameras, bool depthIlluminator)
{
    const bool mono = supports(cameras, dai::CameraSensorType::MONO);
    const dai::CameraFeatures* color = named(cameras, "color");
    CameraFlags flags;
    // The mono check is over all cameras, not only left and right. Cameras named left and right
    // plus any mono-capable camera give depth, and so does any time-of-flight camera on its own.
    flags.depth = (named(cameras, "left") && named(cameras, "right") && mono) ||
                  supports(cameras, dai::CameraSensorType::TOF);
    flags.pointcloud = flags.depth;
    // Needs a camera named "color" and some camera supporting the colour type.
    flags.color = color && supports(cameras, dai::CameraSensorType::COLOR);
    flags.colorAutoFocus = color && color->hasAutofocus;
    flags.ir = mono && depthIlluminator;
    flags.thermal = supports(cameras, dai::CameraSensorType::THERMAL);
    return flags;
}

std::optional<std::string> cameraDataProblem(const HardwareCapabilities& cap, const ProfileCameras& cameras)
{
    if (cameras.features.empty())
        return "its camera data lists no cameras";
    // Calibration is looked up by socket, and the first uncalibrated camera ends the check.
    for (const auto& camera : cameras.features)
        if (!cameras.eeprom.cameraData.count(camera.socket))
            return noCalibration(fmt::format("camera \"{}\" has no factory calibration in its camera data",
                                             kx::utility::echoed(camera.name)),
                                 camera.name);

    const CameraFlags decided = cameraFlags(cameras.features, cap.depthIlluminator);
    // Each entry pairs a capability name with its stored value and its derived value.
    const std::pair<const char*, std::pair<bool, bool>> flags[] = {
        {"depth", {cap.depth, decided.depth}},
        {"pointcloud", {cap.pointcloud, decided.pointcloud}},
        {"color", {cap.color, decided.color}},
        {"colorAutoFocus", {cap.colorAutoFocus, decided.colorAutoFocus}},
        {"ir", {cap.ir, decided.ir}},
        {"thermal", {cap.thermal, decided.thermal}},
    };
    std::vector<std::string> wrong;
    // Every mismatch is collected: stored color true but derived false adds "\"color\" should be
    // false".
    for (const auto& [name, values] : flags)
        if (values.first != values.second)
            wrong.push_back(fmt::format("\"{}\" should be {}", name, values.second));
    if (!wrong.empty())
        return fmt::format("its capabilities contradict its cameras ({})", fmt::join(wrong, ", "));
    return std::nullopt;
}

} // namespace kx::Sensor
