// A camera's profile file holding anything: the loader either takes a profile from it or
// turns to the probe (which finds no camera here and says so); it never fails otherwise,
// and a profile it reads writes back and reads again as itself.
#include "sensor/HardwareProfile.h"
#include "sensor/HardwareProfileFile.h"
#include "support/TempFolder.h"
#include "utility/UserFiles.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

// No simulated camera has this MxId, so a file the loader cannot use ends in the probe's
// refusal at once.
const std::string mxid = "0000000000000000F1";

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "hardware profile: %s\n", what);
        std::abort();
    }
}

// The per-user folder of this process, removed at exit.
void usePrivateUserFolder()
{
    static const kx::test::TempFolder folder;
    ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
}

void checkRoundTrip(const kx::Sensor::HardwareDatabase& database)
{
    using nlohmann::json;
    require(json(database).get<kx::Sensor::HardwareDatabase>() == database, "the database reads back differently");
    require(json::parse(json(database).dump()).get<kx::Sensor::HardwareDatabase>() == database,
            "the database's text reads back differently");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    usePrivateUserFolder();
    // The loader names every unusable file it meets, and nearly every input is one.
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The JSON forms alone.
    try {
        checkRoundTrip(nlohmann::json::parse(text).get<kx::Sensor::HardwareDatabase>());
    } catch (const nlohmann::json::exception&) {
        // Not JSON, or not a database: refused.
    }

    // The file as the loader finds it.
    kx::utility::writeFile(kx::utility::localAppDataPath(mxid + ".json"), text);
    try {
        const kx::Sensor::HardwareProfile profile = kx::Sensor::loadHardwareProfile(mxid);
        const kx::Sensor::HardwareDatabase database{kx::Sensor::hardwareSchema, kx::Sensor::hardwareVersion,
                                                    {{profile.token, profile}}};
        checkRoundTrip(database);
    } catch (const std::runtime_error& e) {
        require(std::string_view(e.what()) == "No unused sensor available", "the loader failed otherwise");
    }
    return 0;
}
