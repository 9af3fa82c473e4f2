// Patch-runner scripts of any text, line by line through the runner's own executor, driving
// kx.oriel boxes and a simulated camera in step mode: every line is carried out or fails with
// a message naming it, and nothing crashes, hangs, leaks or reaches undefined behaviour.
// Lines that would reach outside the run are not fed: loading libraries, reading named files
// (sim config, sim scene), and waits or repetitions longer than a few milliseconds or ticks;
// save and reference write into a scratch folder whatever folder the line names.
#include "external/MaxDepthSensor.h"
#include "max/Symbols.h"
#include "sensor/DepthaiEnvironment.h"
#include "sensor/DeviceProbe.h"
#include "sensor/HardwareProfile.h"
#include "support/TempFolder.h"
#include "tools/kxpatch/Runner.h"
#include "tools/kxpatch/ScriptWords.h"
#include "utility/UserFiles.h"

#include "daisim/daisim.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

const std::string cameraId = "0000000000000000A1";
// Lines per input, and the largest count, tick or time in milliseconds a line may ask for.
constexpr int maxLines = 48;
constexpr int maxRepeat = 8;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "kxpatch lines: %s\n", what.c_str());
    std::abort();
}

// The per-user folder with the camera's profile (so that open needs no probe), the class,
// and the scratch folder that save writes to; made once.
class Setup {
public:
    Setup()
    {
        ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        ::setenv("XDG_CACHE_HOME", home_.path().c_str(), 1); // a model's compiled copy too
        kx::max::initializeHostSymbols();
        kx::Sensor::initDepthaiEnvironment();
        if (!MaxDepthSensor::setupClasses("kx.oriel", &MaxDepthSensor::defineClass))
            fail("the class was not registered");
        daisim::DeviceSpec probed;
        probed.mxid = "00000000000000F0F0";
        probed.name = "1.4";
        probed.preset = "oakdpro";
        probed.mode = daisim::Mode::RealTime;
        daisim::registry().clear();
        daisim::registry().add(probed);
        const kx::Sensor::HardwareProfile profile = kx::Sensor::probeDevice(probed.mxid);
        const kx::Sensor::HardwareDatabase database{kx::Sensor::hardwareSchema,
                                                    kx::Sensor::hardwareVersion,
                                                    {{profile.token, profile}}};
        kx::utility::writeFile(kx::utility::localAppDataPath(cameraId + ".json"), nlohmann::json(database).dump());
    }

    const std::filesystem::path& scratch() const { return scratch_.path(); }

private:
    kx::test::TempFolder home_;
    kx::test::TempFolder scratch_;
};

const Setup& setup()
{
    static const Setup instance;
    return instance;
}

// Each input starts from one simulated camera in step mode.
void resetCameras()
{
    daisim::registry().loadDefault();
    daisim::registry().clear();
    daisim::DeviceSpec spec;
    spec.mxid = cameraId;
    spec.name = "1.3";
    spec.preset = "oakdpro";
    spec.mode = daisim::Mode::Step;
    daisim::registry().add(spec);
}

// A count or time the runner reads as a whole number: within reach when it is one and small,
// or when the runner will refuse it before doing anything.
bool withinReach(const std::string& word)
{
    try {
        return kxpatch::number(word, "") <= maxRepeat;
    } catch (const std::invalid_argument&) {
        return true;
    }
}

std::string joined(const std::vector<std::string>& words)
{
    std::string line;
    for (const auto& word : words)
        line += (line.empty() ? "" : " ") + word;
    return line;
}

// The line to feed for a script line, or nothing when it would reach outside the run.
std::optional<std::string> lineToFeed(const std::string& line)
{
    auto w = kxpatch::words(kxpatch::withoutComment(line));
    if (w.empty())
        return line;
    const std::string& command = w[0];
    if (command == "load")
        return std::nullopt;
    if (command == "sleep" || command == "bang") {
        for (std::size_t i = 1; i < w.size(); ++i)
            if (w[i] != "every" && w[i] != "on" && w[i] != "scheduler" && !withinReach(w[i]))
                return std::nullopt;
        return line;
    }
    if (command == "sim" && w.size() > 1) {
        if (w[1] == "config" || w[1] == "scene")
            return std::nullopt;
        if (w[1] == "step" && w.size() > 2 && !withinReach(w[2]))
            return std::nullopt;
        return line;
    }
    if (command == "save" && w.size() > 2) {
        const std::string extension = std::filesystem::path(w[2]).extension().string();
        w[2] = (setup().scratch() / ("saved" + extension)).string();
        return joined(w);
    }
    if (command == "reference" && w.size() > 1) {
        w[1] = (setup().scratch() / "reference.md").string();
        return joined(w);
    }
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    setup();
    resetCameras();
    std::istringstream script(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out;
    std::ostringstream err;
    {
        kxpatch::Runner runner(out, err);
        int fed = 0;
        for (std::string line; fed < maxLines && std::getline(script, line);) {
            const auto feed = lineToFeed(line);
            if (!feed)
                continue;
            ++fed;
            const auto before = err.str().size();
            const auto outcome = runner.runLine(*feed);
            if (outcome == kxpatch::Runner::Outcome::stop)
                break;
            if (outcome == kxpatch::Runner::Outcome::fail) {
                // The runner names the line it stopped at.
                const std::string said = err.str().substr(before);
                if (said.find("kxpatch: line " + std::to_string(fed) + ": ") == std::string::npos)
                    fail("a failed line said \"" + said.substr(0, 300) + "\"");
                break;
            }
        }
        runner.finish();
    }
    return 0;
}
