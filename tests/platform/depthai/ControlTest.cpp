// The control calls that take the simulator's JSON forms as a script writes them: a device
// by its MxId, its fault set as JSON text, its scene from a file. Each mistake is refused
// with the configuration's text and changes nothing.
#include <fstream>
#include <stdexcept>
#include <string>

#include "SimFixture.h"
#include "support/ErrorText.h"
#include "support/TempFolder.h"

namespace {

using kx::test::expectError;
using kx::test::SimRegistry;
using kx::test::TempFolder;

// Each test starts with one device added through the fixture and a temporary folder for files it
// writes.
class Control : public SimRegistry {
protected:
    // handle is declared before folder, so it is set up first; the constructor only touches
    // handle.
    Control() : handle(addDevice()) {}

    // The stream is closed at the end of the statement, so the file is complete before its path is
    // returned.
    std::filesystem::path write(const char* name, const std::string& text) const
    {
        std::ofstream(folder / name) << text;
        return folder / name;
    }

    // Handle to the device added in the constructor; every test works through it.
    daisim::DeviceHandle handle;
    TempFolder folder;
};

TEST_F(Control, AtFindsAListedDeviceAndNamesAMissingOne)
{
    EXPECT_EQ(daisim::registry().at("0000000000000000A1").mxid(), "0000000000000000A1");
    // A missing MxId throws std::invalid_argument naming the MxId asked for.
    expectError<std::invalid_argument>([] { daisim::registry().at("0000000000000000B7"); },
                                       "No simulated device has MxId 0000000000000000B7");
}

TEST_F(Control, LoadFaultsReplacesTheFaultSetAsTheConfigurationReadsIt)
{
    // productName is set first so the test can show that loadFaults drops fields its JSON leaves
    // out.
    handle.updateFaults([](daisim::Faults& f) { f.productName = "before"; });
    handle.loadFaults(R"({"hidden": true, "frames": [{"stream": "color", "kind": "bitstream", "ticks": 4}],
                          "disconnect": {"atTick": 9, "reappearAfterMs": 250}})");
    const auto f = handle.faults();
    EXPECT_TRUE(f.hidden);
    // Cleared because the JSON above leaves it out: the set is replaced, not merged.
    EXPECT_FALSE(f.productName);
    ASSERT_EQ(f.frames.size(), 1u);
    EXPECT_EQ(f.frames[0].kind, daisim::FrameFault::Kind::Bitstream);
    EXPECT_EQ(f.frames[0].ticks, 4);
    ASSERT_TRUE(f.disconnect);
    EXPECT_EQ(f.disconnect->atTick, 9);
    // The JSON gives whole milliseconds; the field holds a std::chrono duration.
    EXPECT_EQ(f.disconnect->reappearAfter, std::chrono::milliseconds(250));
    // "hidden" makes the device invisible to lookup by MxId, so the first element of the result is
    // false.
    EXPECT_FALSE(std::get<0>(dai::DeviceBase::getDeviceByMxId("0000000000000000A1")));
}

TEST_F(Control, LoadFaultsRefusesBadJsonAndKeepsTheFaults)
{
    const struct {
        const char* json;
        const char* refusal; // after "Simulator configuration (inline JSON): "
    } cases[] = {
        {R"({"hidden": 1})", "faults.hidden 1: must be true or false"},
        {R"({"skew": {"depth": 1.5}})", "faults.skew.depth 1.5: must be a whole number between -60000000000 and "
                                        "60000000000"},
        {R"({"frames": [{"strem": "depth"}]})",
         "faults.frames[0].strem: unknown key (known keys: stream, kind, fromTick, ticks)"},
        {R"([1, 2])", "faults: must be an object"},
        {"{\"hidden\": true,\n \"frames\": [}", "line 2, column 13: not valid JSON"},
        {"", "line 1, column 1: not valid JSON"},
    };
    // Each case first sets a known fault set, so a partial write by a refused load would show in
    // the checks below.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Re-arming per case keeps one case's outcome from leaking into the next.
        handle.updateFaults([](daisim::Faults& f) { f.productName = "kept"; });
        expectError<std::invalid_argument>([&] { handle.loadFaults(c.json); },
                                           std::string("Simulator configuration (inline JSON): ") + c.refusal);
        EXPECT_EQ(handle.faults().productName, "kept");
        // The first case sets hidden to 1, so this shows that the refused value was not kept.
        EXPECT_FALSE(handle.faults().hidden);
    }
}

TEST_F(Control, LoadSceneReplacesWhatTheCamerasSeeAndNullIsTheTestRoom)
{
    // One box 1200 along z; dump() writes it out so loadScene reads it back from a file.
    const nlohmann::json scene = {{"boxes", {{{"center", {0, 0, 1200}}, {"size", {100, 100, 100}}}}}};
    handle.loadScene(write("box.json", scene.dump()));
    EXPECT_EQ(handle.spec().scene, scene);
    // A file holding JSON null clears the scene back to nullptr, the test room in this test's
    // name.
    handle.loadScene(write("room.json", "null"));
    EXPECT_EQ(handle.spec().scene, nullptr);
}

TEST_F(Control, LoadSceneRefusesAFileThatIsNoSceneAndKeepsTheScene)
{
    const nlohmann::json kept = {{"spheres", {{{"center", {0, 0, 900}}, {"radius", 50}}}}};
    const struct {
        const char* name;
        const char* text;
        const char* refusal; // after "Simulator configuration FILE: "
    } cases[] = {
        {"colour.json", R"({"planes": [{"color": [0, 300, 0]}]})", "scene: Scene: colour channels lie in 0..255"},
        {"normal.json", R"({"planes": [{"normal": [0, 0, 0]}]})", "scene: Scene: a plane's normal must not be zero"},
        {"broken.json", "{\"planes\": [\n  {]}", "line 2, column 4: not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The scene is reset before each case, so every refusal is judged against the same kept
        // value.
        handle.setScene(kept);
        const auto file = write(c.name, c.text);
        expectError<std::invalid_argument>([&] { handle.loadScene(file); },
                                           "Simulator configuration " + file.string() + ": " + c.refusal);
        EXPECT_EQ(handle.spec().scene, kept);
    }
    const auto missing = folder / "missing.json";
    // An unreadable file is a std::runtime_error, not std::invalid_argument: the content was never
    // judged.
    expectError<std::runtime_error>([&] { handle.loadScene(missing); },
                                    "Simulator configuration " + missing.string() + ": cannot be read");
    EXPECT_EQ(handle.spec().scene, kept);
}

} // namespace
