// The simulator's configuration file, as a test author mistypes it: each bad value is
// refused with the file, the key and the rule, and the registry stays as it was.
#include <fstream>
#include <stdexcept>
#include <string>

#include "SimFixture.h"
#include "support/TempFolder.h"

namespace {

using kx::test::SimRegistry;
using kx::test::TempFolder;

// One refused configuration: its test name, the file's text and the expected end of the error
// message.
struct BadConfig {
    const char* name;
    const char* json;
    const char* refusal; // after "Simulator configuration FILE: "
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& out, const BadConfig& c)
{
    return out << c.name;
}

// Each parameter runs once against a registry prepared by SimRegistry.
class ConfigFile : public SimRegistry, public ::testing::WithParamInterface<BadConfig> {};

TEST_P(ConfigFile, IsRefusedWithTheKeyAndTheRuleAndChangesNothing)
{
    // A known device is listed beforehand, so the checks after the refusal can show that the load
    // left it in place.
    daisim::registry().add(spec("0000000000000000A1", "1.3", "oakd"));
    TempFolder folder;
    const auto file = folder / "sim.json";
    // The temporary stream is flushed and closed at the end of this statement, before loadConfig
    // opens the file.
    std::ofstream(file) << GetParam().json;
    try {
        daisim::registry().loadConfig(file);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Simulator configuration " + file.string() + ": " + GetParam().refusal);
    } catch (const std::exception& e) {
        FAIL() << "refused with another kind of error: " << e.what();
    }
    // Nothing from the refused file is kept: one device, the same MxId, and time scale 1.0.
    const auto devices = daisim::registry().devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].mxid(), "0000000000000000A1");
    EXPECT_EQ(daisim::registry().timeScale(), 1.0);
}

// The last lambda names each instance after its case, so the names must stay unique and valid as
// test identifiers.
INSTANTIATE_TEST_SUITE_P(
    Values, ConfigFile,
    ::testing::Values(
        // Numbers beyond what the simulator can hold.
        BadConfig{"HugeLatency", R"({"devices": [{"latencyMs": 1e300}]})",
                  "devices[0].latencyMs 1e+300: must be a number between 0 and 60000"},
        BadConfig{"HugeBootTime", R"({"devices": [{"bootTimeMs": 9223372036854775807}]})",
                  "devices[0].bootTimeMs 9223372036854775807: must be a whole number between 0 and 8640000000"},
        BadConfig{"HugeAppearAfter", R"({"devices": [{"faults": {"appearAfterMs": 9223372036854775807}}]})",
                  "devices[0].faults.appearAfterMs 9223372036854775807: must be a whole number between 0 and "
                  "86400000"},
        BadConfig{"HugeSkew", R"({"devices": [{"faults": {"skew": {"color": 9223372036854775807}}}]})",
                  "devices[0].faults.skew.color 9223372036854775807: must be a whole number between "
                  "-60000000000 and 60000000000"},
        BadConfig{"HugeSeed", R"({"devices": [{"seed": 1e20}]})",
                  "devices[0].seed 1e+20: must be a whole number between 0 and 4294967295"},
        BadConfig{"UnknownDeviceState", R"({"devices": [{"faults": {"deviceState": 99}}]})",
                  "devices[0].faults.deviceState 99: must be a whole number between 1 and 4"},
        BadConfig{"HugeTick", R"({"devices": [{"faults": {"frames": [{"stream": "depth", "fromTick": 1e300}]}}]})",
                  "devices[0].faults.frames[0].fromTick 1e+300: must be a whole number between 0 and 1000000000"},
        BadConfig{"FractionalSeed", R"({"devices": [{"seed": 1.5}]})",
                  "devices[0].seed 1.5: must be a whole number between 0 and 4294967295"},
        // Values that were taken silently, some giving a stream that never delivers.
        BadConfig{"NegativeLatency", R"({"devices": [{"latencyMs": -5}]})",
                  "devices[0].latencyMs -5: must be a number between 0 and 60000"},
        BadConfig{"NegativePhase", R"({"devices": [{"colorPhaseMs": -1}]})",
                  "devices[0].colorPhaseMs -1: must be a number between 0 and 1000"},
        BadConfig{"NegativeJitter", R"({"devices": [{"colorJitterMs": -0.5}]})",
                  "devices[0].colorJitterMs -0.5: must be a number between 0 and 1000"},
        BadConfig{"StereoRealismOutOfRange", R"({"devices": [{"stereoRealism": 99}]})",
                  "devices[0].stereoRealism 99: must be a whole number between 0 and 2"},
        BadConfig{"ShortMxId", R"({"devices": [{"mxid": "12345"}]})",
                  "devices[0].mxid \"12345\": must be 18 hexadecimal digits"},
        BadConfig{"MxIdNotHexadecimal", R"({"devices": [{"mxid": "00000000000000000Z"}]})",
                  "devices[0].mxid \"00000000000000000Z\": must be 18 hexadecimal digits"},
        // Two devices left to the default MxId would be one device listed twice.
        BadConfig{"TwoDevicesWithOneMxId", R"({"devices": [{}, {"name": "1.3"}]})",
                  "devices[1]: has the MxId 0000000000000000A1 of devices[0]; each device needs its own"},
        BadConfig{"ZeroTimeScale", R"({"timeScale": 0})", "timeScale 0: must be a number between 0.0001 and 1000"},
        BadConfig{"BadVersion", R"({"devices": [{"faults": {"bootloaderVersion": "banana"}}]})",
                  "devices[0].faults.bootloaderVersion \"banana\": must be a version as major.minor.patch"},
        BadConfig{"UnknownColorEncoding", R"({"devices": [{"colorEncoding": "h264"}]})",
                  "devices[0].colorEncoding \"h264\": must be one of nv12, jpeg"},
        BadConfig{"UnknownPreset", R"({"devices": [{"preset": "oakx"}]})",
                  "devices[0].preset \"oakx\": must be one of oakd, oakdpro, oakdlite, oakdpropoe, oak1, wifi, tof, "
                  "usbeth"},
        // Misspelt keys.
        BadConfig{"MisspeltTopKey", R"({"devicez": []})", "devicez: unknown key (known keys: timeScale, devices)"},
        BadConfig{"MisspeltDeviceKey", R"({"devices": [{"latencyMS": 5}]})",
                  "devices[0].latencyMS: unknown key (known keys: mxid, name, preset, mode, bootTimeMs, distortionFree, "
                  "faults, scene, rigPose, stereoRealism, frameTag, colorEncoding, colorPhaseMs, colorJitterMs, seed, "
                  "latencyMs)"},
        BadConfig{"MisspeltImuKey", R"({"devices": [{"faults": {"imu": {"noize": 1}}}]})",
                  "devices[0].faults.imu.noize: unknown key (known keys: zeros, stopAfter, noise, bias, seed)"},
        // Wrong kinds and broken JSON, said without the JSON library's words.
        BadConfig{"LatencyAsText", R"({"devices": [{"latencyMs": "fast"}]})",
                  "devices[0].latencyMs \"fast\": must be a number between 0 and 60000"},
        BadConfig{"DevicesNotAList", R"({"devices": {}})", "devices: must be a list"},
        BadConfig{"BiasOfTwo", R"({"devices": [{"faults": {"imu": {"bias": [1, 2]}}}]})",
                  "devices[0].faults.imu.bias: must be a list of three numbers"},
        BadConfig{"StuckBeyondAll", R"({"devices": [{"faults": {"imuUpdateStuckAt": 101}}]})",
                  "devices[0].faults.imuUpdateStuckAt 101: must be a whole number between 0 and 100"},
        BadConfig{"FailingAtSuccess", R"({"devices": [{"faults": {"imuUpdateFailsAt": 100}}]})",
                  "devices[0].faults.imuUpdateFailsAt 100: must be a whole number between 0 and 99"},
        BadConfig{"RefusalAsNumber", R"({"devices": [{"faults": {"flashRefused": 1}}]})",
                  "devices[0].faults.flashRefused 1: must be text"},
        BadConfig{"BrokenJson", "{\"devices\": [\n  {\"mxid\": }]}", "line 2, column 12: not valid JSON"},
        BadConfig{"NumberBeyondADouble", R"({"timeScale": 1e999})", "holds a number too large to read"}),
    [](const ::testing::TestParamInfo<BadConfig>& info) { return std::string(info.param.name); });

// Plain TEST without the fixture; what it checks is only the label used when the configuration
// comes from a JSON value, not a file.
TEST(ConfigText, GivenInCodeIsNamedSo)
{
    try {
        // This overload takes parsed JSON, so the message names "(inline JSON)" where a file path
        // would stand.
        daisim::registry().loadConfig(nlohmann::json::parse(R"({"devices": [{"stereoRealism": 3}]})"));
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Simulator configuration (inline JSON): devices[0].stereoRealism 3: must be a whole "
                               "number between 0 and 2");
    }
}

} // namespace
