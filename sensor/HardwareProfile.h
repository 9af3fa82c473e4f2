// What one camera can do, as probed once and kept in its profile file, and the JSON forms of
// the profile, its capabilities and the file's content.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kx::Sensor {

// Connection kinds in HardwareCapabilities::connect.
inline constexpr int connectUsb = 1;
inline constexpr int connectNetwork = 2;

struct HardwareCapabilities {
    std::vector<int> connect;     // connectUsb, connectNetwork
    bool depth = false;           // stereo or time-of-flight depth
    bool color = false;           // a colour camera named "color"
    bool colorAutoFocus = false;
    bool ir = false;              // infrared image: a mono camera and an infrared projector
    bool thermal = false;
    bool playermap = false;
    bool pointcloud = false;
    bool skeleton = false;        // skeletons computed on the device
    bool neuralNet = false;
    bool imu = false;
    bool depthIlluminator = false; // dot projector or flood light drivers
    bool poe = false;             // powered over the network
    nlohmann::json custom;        // probed cameras: {"eeprom", "camerasFeatures"}

    bool operator==(const HardwareCapabilities&) const = default;
};

struct HardwareProfile {
    std::string token;                // the product name lower-cased
    std::string name;
    std::string make;
    std::vector<std::string> models;
    HardwareCapabilities cap;

    bool operator==(const HardwareProfile&) const = default;
};

using HardwareMap = std::map<std::string, HardwareProfile>;

// The content of one profile file.
struct HardwareDatabase {
    std::int64_t schema = 0;
    std::int64_t version = 0;
    HardwareMap hardware;

    bool operator==(const HardwareDatabase&) const = default;
};

// The schema and version this program writes; a file is reused while its schema is this
// one and its version at least this one.
inline constexpr std::int64_t hardwareSchema = 0;
inline constexpr std::int64_t hardwareVersion = 5;

// The profiles known without a camera, for the @hardware menu: only "auto".
const HardwareMap& builtinHardware();

// A product's token: its name lower-cased in the current C locale.
std::string productToken(std::string_view productName);

// Conversions with the file's keys. Reading is strict: a missing key, a value of another
// JSON type (an integer field holding a float, say) or an integer out of range throws the
// JSON library's error.
void to_json(nlohmann::json& j, const HardwareCapabilities& cap);
void from_json(const nlohmann::json& j, HardwareCapabilities& cap);
void to_json(nlohmann::json& j, const HardwareProfile& profile);
void from_json(const nlohmann::json& j, HardwareProfile& profile);
void to_json(nlohmann::json& j, const HardwareDatabase& database);
void from_json(const nlohmann::json& j, HardwareDatabase& database);

} // namespace kx::Sensor
