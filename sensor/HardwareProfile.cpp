/*
 * Converts the hardware profile types to and from JSON, and provides the built-in profile map and
 * the product token. The readers fill a local value and move it into the target only after every
 * field has been read, so a throw leaves the target unchanged. The private helpers refuse values
 * of the wrong JSON type or range with the JSON library's own error kinds, 302 for a type and 406
 * for a range.
 */
#include "sensor/HardwareProfile.h"

#include <cctype>
#include <utility>

namespace kx::Sensor {
namespace {

using nlohmann::json;

// The library's own integer conversion would take a float or a boolean; a profile file
// holding one was not written by us, so it is refused.
template <class T>
T integer(const json& value)
{
    // Floats and booleans fail here, since only signed and unsigned integers pass this test.
    if (!value.is_number_integer())
        throw json::type_error::create(302, std::string("type must be an integer, but is ") + value.type_name(),
                                       &value);
    // The range is checked in the sign the number is stored as. For example, 3000000000 read as an
    // int fails with 406, and so does an unsigned 2^63 read as int64.
    const bool fits = value.is_number_unsigned() ? std::in_range<T>(value.get<std::uint64_t>())
                                                 : std::in_range<T>(value.get<std::int64_t>());
    if (!fits)
        throw json::out_of_range::create(406, "integer " + value.dump() + " is out of range", &value);
    // The range check above makes this cast exact.
    return value.is_number_unsigned() ? static_cast<T>(value.get<std::uint64_t>())
                                      : static_cast<T>(value.get<std::int64_t>());
}

// It returns the same reference, so the caller can loop over it directly.
const json& array(const json& value)
{
    if (!value.is_array())
        throw json::type_error::create(302, std::string("type must be array, but is ") + value.type_name(), &value);
    return value;
}

// A missing key throws from at, and a value that is not a boolean throws from get.
bool boolean(const json& object, const char* key) { return object.at(key).get<bool>(); }

std::string text(const json& object, const char* key) { return object.at(key).get<std::string>(); }

} // namespace

const HardwareMap& builtinHardware()
{
    // Built once, on the first call; every caller shares the same map.
    static const HardwareMap map = [] {
        HardwareProfile automatic;
        automatic.token = "auto";
        // Keyed by its token "auto"; every other field keeps its default.
        return HardwareMap{{automatic.token, automatic}};
    }();
    return map;
}

std::string productToken(std::string_view productName)
{
    std::string token(productName);
    // Going through unsigned char keeps bytes above 127 valid input to tolower.
    for (char& c : token)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return token;
}

void to_json(json& j, const HardwareCapabilities& cap)
{
    // These keys are the ones the matching from_json reads back.
    j = json{{"connect", cap.connect},
             {"depth", cap.depth},
             {"color", cap.color},
             {"colorAutoFocus", cap.colorAutoFocus},
             {"ir", cap.ir},
             {"thermal", cap.thermal},
             {"playermap", cap.playermap},
             {"pointcloud", cap.pointcloud},
             {"skeleton", cap.skeleton},
             {"neuralNet", cap.neuralNet},
             {"imu", cap.imu},
             {"depthIlluminator", cap.depthIlluminator},
             {"poe", cap.poe},
             {"custom", cap.custom}};
}

void from_json(const json& j, HardwareCapabilities& cap)
{
    HardwareCapabilities read;
    // Each entry must be an integer that fits an int; its value is not checked against connectUsb
    // or connectNetwork.
    for (const json& kind : array(j.at("connect")))
        read.connect.push_back(integer<int>(kind));
    read.depth = boolean(j, "depth");
    read.color = boolean(j, "color");
    read.colorAutoFocus = boolean(j, "colorAutoFocus");
    read.ir = boolean(j, "ir");
    read.thermal = boolean(j, "thermal");
    read.playermap = boolean(j, "playermap");
    read.pointcloud = boolean(j, "pointcloud");
    read.skeleton = boolean(j, "skeleton");
    read.neuralNet = boolean(j, "neuralNet");
    read.imu = boolean(j, "imu");
    read.depthIlluminator = boolean(j, "depthIlluminator");
    read.poe = boolean(j, "poe");
    // Any JSON value is accepted here, as long as the key is present.
    read.custom = j.at("custom");
    cap = std::move(read);
}

void to_json(json& j, const HardwareProfile& profile)
{
    j = json{{"token", profile.token},
             {"name", profile.name},
             {"make", profile.make},
             {"models", profile.models},
             {"cap", profile.cap}};
}

void from_json(const json& j, HardwareProfile& profile)
{
    HardwareProfile read;
    read.token = text(j, "token");
    read.name = text(j, "name");
    read.make = text(j, "make");
    for (const json& model : array(j.at("models")))
        read.models.push_back(model.get<std::string>());
    // This reads the capabilities through the from_json above.
    read.cap = j.at("cap").get<HardwareCapabilities>();
    profile = std::move(read);
}

void to_json(json& j, const HardwareDatabase& database)
{
    // The map's string keys make the hardware entry a JSON object keyed by token.
    j = json{{"schema", database.schema}, {"version", database.version}, {"hardware", database.hardware}};
}

void from_json(const json& j, HardwareDatabase& database)
{
    HardwareDatabase read;
    read.schema = integer<std::int64_t>(j.at("schema"));
    read.version = integer<std::int64_t>(j.at("version"));
    const json& hardware = j.at("hardware");
    // The hardware entry must be an object, so its keys can serve as the map's keys.
    if (!hardware.is_object())
        throw json::type_error::create(302, std::string("type must be object, but is ") + hardware.type_name(),
                                       &hardware);
    for (const auto& [key, profile] : hardware.items())
        read.hardware.emplace(key, profile.get<HardwareProfile>());
    database = std::move(read);
}

} // namespace kx::Sensor
