// The simulator's configuration holding anything, as a file and as parsed JSON: it either
// replaces the simulated devices with what it lists or is refused with the rule it broke,
// changing nothing; both forms answer alike.
#include "daisim/daisim.hpp"
#include "depthai/depthai.hpp"
#include "support/TempFolder.h"
#include "utility/UserFiles.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "simulator configuration: %s\n", what);
        std::abort();
    }
}

const std::filesystem::path& configFile()
{
    static const kx::test::TempFolder folder;
    static const std::filesystem::path file = folder / "sim.json";
    return file;
}

struct Listed {
    double timeScale = 0;
    std::vector<std::string> mxids;
    bool operator==(const Listed&) const = default;
};

Listed listed()
{
    Listed now;
    now.timeScale = daisim::registry().timeScale();
    for (const auto& device : daisim::registry().devices())
        now.mxids.push_back(device.mxid());
    return now;
}

// What loading said: nothing when taken, else the rule after the source's name.
template <class Source>
std::optional<std::string> load(const Source& source, std::string_view prefix)
{
    const Listed before = listed();
    try {
        daisim::registry().loadConfig(source);
    } catch (const std::invalid_argument& e) {
        const std::string_view text = e.what();
        require(text.starts_with(prefix), "a refusal does not name its source");
        require(listed() == before, "a refused configuration changed the devices");
        return std::string(text.substr(prefix.size()));
    }
    return std::nullopt;
}

// A configuration taken lists its devices, and discovery finds only those, or fails with the
// text of a device's listing fault.
void checkTaken(const nlohmann::json& config)
{
    const Listed now = listed();
    const auto devices = config.contains("devices") ? config.at("devices") : nlohmann::json::array();
    require(now.mxids.size() == devices.size(), "the registry lists another number of devices");
    try {
        for (const auto& info : dai::DeviceBase::getAllAvailableDevices())
            require(daisim::registry().find(info.getMxId()).has_value(), "discovery found an unlisted device");
    } catch (const std::runtime_error& e) {
        bool faulted = false;
        for (const auto& device : daisim::registry().devices())
            faulted = faulted || device.spec().faults.listingThrows == std::string(e.what());
        require(faulted, "discovery failed without a listing fault");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kx::utility::writeFile(configFile(), text);
    const auto fromFile = load(configFile(), "Simulator configuration " + configFile().string() + ": ");

    std::optional<nlohmann::json> parsed;
    try {
        parsed = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        require(fromFile.has_value(), "text the JSON parser refuses was taken");
    }
    if (parsed) {
        daisim::registry().loadDefault();
        const auto fromJson = load(*parsed, "Simulator configuration (inline JSON): ");
        require(fromJson == fromFile, "the file and its parsed JSON were answered differently");
        if (!fromJson)
            checkTaken(*parsed);
    }
    daisim::registry().loadDefault();
    return 0;
}
