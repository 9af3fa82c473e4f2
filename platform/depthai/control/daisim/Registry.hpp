// The process-wide list of simulated devices, in discovery order.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "daisim/DeviceHandle.hpp"
#include "daisim/DeviceSpec.hpp"

namespace daisim {

// The environment variable naming a JSON configuration that replaces the default list.
inline constexpr const char* configVariable = "KX_DAISIM_CONFIG";

class Registry {
public:
    Registry();

    // Appends a device (a hot-plug when the program runs); an MxId already listed throws.
    DeviceHandle add(const DeviceSpec& spec);
    // Unplugs a device; an open device stays usable until it is closed.
    bool remove(const std::string& mxid);
    void clear();
    std::optional<DeviceHandle> find(const std::string& mxid) const;
    // The listed device with that MxId; otherwise throws std::invalid_argument
    // "No simulated device has MxId MXID".
    DeviceHandle at(const std::string& mxid) const;
    std::vector<DeviceHandle> devices() const;

    // Replaces the list: {"timeScale": 1.0, "devices": [DeviceSpec...]}. A configuration
    // with a misspelt key, a value of the wrong kind or out of range changes nothing and
    // throws std::invalid_argument "Simulator configuration FILE: KEY VALUE: RULE" (FILE
    // is "(inline JSON)" for the first form). A file that cannot be read throws
    // std::runtime_error "Simulator configuration FILE: cannot be read", a folder
    // "Simulator configuration FILE: is a folder, not a file".
    void loadConfig(const nlohmann::json& config);
    void loadConfig(const std::filesystem::path& file);
    // The list without configuration: one "oakd" at USB "1.3", MxId "0000000000000000A1".
    void loadDefault();

    // Factor on the library's internal waits: queue get timeouts, the script sleep, the
    // search wait, and hot-plug delays.
    void setTimeScale(double scale);
    double timeScale() const;

    // The library's own use; not exported.
    [[gnu::visibility("hidden")]] std::vector<std::shared_ptr<SimDevice>> snapshot() const;

private:
    [[gnu::visibility("hidden")]] void replace(double timeScale, const std::vector<DeviceSpec>& specs);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimDevice>> devices_;
    double timeScale_ = 1.0;
};

// The registry, made at first use from the file named by KX_DAISIM_CONFIG, else the default.
Registry& registry();

} // namespace daisim
