// The profile file: a usable one is trusted without touching the camera; anything else is
// replaced by a probe's compact version-5 file, which is then trusted in turn.
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LogRecorder.h"
#include "ProfileFixture.h"
#include "sensor/HardwareProfileFile.h"

namespace {

using kx::Sensor::HardwareDatabase;
using kx::Sensor::HardwareProfile;
using kx::Sensor::loadHardwareProfile;
using kx::Sensor::reprobeHardwareProfile;
using kx::test::usbId;
using nlohmann::json;

class ProfileFile : public kx::test::ProfileFixture {
protected:
    void write(const std::string& text, const std::string& mxid = usbId)
    {
        std::filesystem::create_directories(profileFile(mxid).parent_path());
        std::ofstream(profileFile(mxid), std::ios::binary) << text;
    }
    std::string read(const std::string& mxid = usbId)
    {
        std::ifstream in(profileFile(mxid), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

HardwareProfile stored(const std::string& token)
{
    HardwareProfile p;
    p.token = token;
    p.name = "Bench rig";
    p.make = "Workshop";
    p.models = {"RIG-1", "RIG-2"};
    p.cap.connect = {2};
    p.cap.thermal = true;
    p.cap.custom = {{"note", token}};
    return p;
}

TEST_F(ProfileFile, UsableFileIsTrustedWithoutOpeningTheCamera)
{
    auto camera = addCamera("oakd");
    for (std::int64_t version : {5, 6}) {
        const std::string text = json(HardwareDatabase{0, version, {{"rig", stored("rig")}}}).dump(2);
        write(text);
        EXPECT_EQ(loadHardwareProfile(usbId), stored("rig")) << version;
        EXPECT_EQ(read(), text);
    }
    EXPECT_EQ(camera.openCount(), 0);
    EXPECT_EQ(camera.state(), X_LINK_UNBOOTED);
    EXPECT_TRUE(camera.lookups().empty());
}

TEST_F(ProfileFile, FirstProfileInKeyOrderIsTaken)
{
    auto camera = addCamera("oakd");
    write(R"({"schema":0,"version":5,"hardware":{"zeta":)" + json(stored("zeta")).dump() + R"(,"alpha":)" +
          json(stored("alpha")).dump() + "}}");
    EXPECT_EQ(loadHardwareProfile(usbId), stored("alpha"));
    EXPECT_EQ(camera.openCount(), 0);
}

TEST_F(ProfileFile, UnusableFileIsReplacedByAProbe)
{
    json usable = HardwareDatabase{0, 5, {{"rig", stored("rig")}}};
    auto with = [&](const char* pointer, const json& value) {
        json doc = usable;
        doc[json::json_pointer(pointer)] = value;
        return doc.dump();
    };
    json withoutPoe = usable;
    withoutPoe["hardware"]["rig"]["cap"].erase("poe");
    // A file this program did not write is named with what is wrong in it, in a line a
    // person can act on; a missing or outdated one is replaced without a word.
    const struct {
        const char* what;
        std::optional<std::string> text; // none: no file
        std::optional<std::string> problem;
    } cases[] = {
        {"no file", std::nullopt, std::nullopt},
        {"version 4", with("/version", 4), std::nullopt},
        {"schema 1", with("/schema", 1), std::nullopt},
        {"no profile", with("/hardware", json::object()), std::nullopt},
        {"cap without poe", withoutPoe.dump(), "not a hardware profile (key 'poe' not found)"},
        {"depth not a boolean", with("/hardware/rig/cap/depth", 1),
         "not a hardware profile (type must be boolean, but is number)"},
        {"hardware not an object", with("/hardware", json::array()),
         "not a hardware profile (type must be object, but is array)"},
        {"cut short", R"({"schema":0,"version":5,"hardware":)", "line 1 column 36: the text ends before it is complete"},
        {"stray brace", "{\n  \"schema\": 0,\n  }", "line 3 column 3: unexpected '}'"},
        {"control byte", "{\"schema\":\x01}", "line 1 column 11: unexpected byte 0x01"},
        {"number beyond a double", R"({"schema":1e999})", "it holds a number too large to read"},
        {"empty", "", "the text is empty"},
    };
    auto camera = addCamera("oakd");
    int opens = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(profileFile());
        if (c.text)
            write(*c.text);

        kx::test::LogRecorder log;
        const auto probed = loadHardwareProfile(usbId);
        EXPECT_EQ(probed.token, "oak-d");
        EXPECT_EQ(camera.openCount(), ++opens);
        std::vector<kx::test::LogLine> expected;
        if (c.problem)
            expected.push_back({spdlog::level::warn, "Hardware profile " + profileFile().string() +
                                                         " unusable, probing the camera again: " + *c.problem});
        EXPECT_EQ(log.lines(), expected);

        // One compact line, keys sorted, schema 0 and version 5, the probed profile alone.
        const std::string text = read();
        EXPECT_EQ(text.find('\n'), std::string::npos);
        const json written = json::parse(text);
        EXPECT_EQ(written.dump(), text);
        EXPECT_EQ(written.get<HardwareDatabase>(), (HardwareDatabase{0, 5, {{"oak-d", probed}}}));

        // The next open trusts it.
        EXPECT_EQ(loadHardwareProfile(usbId), probed);
        EXPECT_EQ(camera.openCount(), opens);
    }
}

// A camera in step mode answers the probe without a step, as one in real time does.
TEST_F(ProfileFile, CameraInStepModeIsProbedWithoutAStep)
{
    auto camera = daisim::registry().add(spec(usbId, "1.3", "oakd", daisim::Mode::Step));
    EXPECT_EQ(loadHardwareProfile(usbId).token, "oak-d");
    EXPECT_EQ(camera.openCount(), 1);
    EXPECT_FALSE(camera.isOpen());
    EXPECT_EQ(json::parse(read()).at("hardware").begin().key(), "oak-d");
}

// The id comes from the device and names its file: one that would name a file elsewhere
// is refused, saying so, before anything is read, probed or written.
TEST_F(ProfileFile, IdsThatWouldLeaveTheFolderAreRefused)
{
    using namespace std::string_literals;
    auto camera = addCamera("oakd");
    // A usable profile just outside the folder, which "../outside" would name.
    const auto outside = home_ / "Quorrin Labs" / "outside.json";
    write(json(HardwareDatabase{0, 5, {{"rig", stored("rig")}}}).dump(), "../outside");
    ASSERT_TRUE(std::filesystem::is_regular_file(outside));
    const auto before = std::filesystem::last_write_time(outside);

    const struct {
        std::string id;
        std::string shown;
    } cases[] = {
        {"../outside", "../outside"},
        {"..", ".."},
        {"0000000000000000A1/..", "0000000000000000A1/.."},
        {"/tmp/0000000000000000A1", "/tmp/0000000000000000A1"},
        {"..\\0000000000000000A1", "..\\0000000000000000A1"},
        {"0000000000000000A1\nforged", "0000000000000000A1\\nforged"},
        {"0000000000000000A1\0x"s, "0000000000000000A1\\x00x"},
        {"\x1b[2J", "\\x1B[2J"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string refusal = "Sensor id \"" + c.shown +
                                    "\" cannot name a hardware profile file: it holds a path separator, \"..\" or a "
                                    "control character";
        for (const auto& load : {std::function<HardwareProfile(const std::string&)>(loadHardwareProfile),
                                 std::function<HardwareProfile(const std::string&)>(reprobeHardwareProfile)}) {
            try {
                load(c.id);
                ADD_FAILURE() << "taken";
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(e.what(), refusal);
            }
        }
    }
    EXPECT_EQ(camera.openCount(), 0);
    EXPECT_EQ(std::filesystem::last_write_time(outside), before);
    // Nothing else was written anywhere in the test's folder.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path()))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    EXPECT_EQ(files, std::vector<std::filesystem::path>{outside});
}

TEST_F(ProfileFile, FailedProbeWritesNothing)
{
    daisim::registry().setTimeScale(0.02);
    auto camera = addCamera("oakd");
    camera.updateFaults([](daisim::Faults& f) { f.probeSilent = true; });
    write(R"({"schema":1})");
    EXPECT_THROW(loadHardwareProfile(usbId), std::runtime_error);
    EXPECT_EQ(read(), R"({"schema":1})");
    EXPECT_THROW(loadHardwareProfile("0000000000000000B2"), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(profileFile("0000000000000000B2")));
}

// Where the file cannot be written the probe's answer still serves this open.
TEST_F(ProfileFile, UnwritableFolderStillGivesTheProfile)
{
    const auto folder = home_ / "Quorrin Labs";
    const struct {
        const char* what;
        std::function<void()> block;
        bool noFolder; // neither XDG_DATA_HOME nor HOME
    } cases[] = {
        {"per-user folder is a file", [&] { std::ofstream(folder) << "x"; }, false},
        {"profile is a folder", [&] { std::filesystem::create_directories(profileFile()); }, false},
        {"no per-user folder at all", [] {}, true},
    };
    auto camera = addCamera("oakd");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        c.block();
        std::optional<kx::test::ScopedEnv> noData, noHome;
        if (c.noFolder) {
            noData.emplace("XDG_DATA_HOME", std::nullopt);
            noHome.emplace("HOME", std::nullopt);
        }
        EXPECT_EQ(loadHardwareProfile(usbId).token, "oak-d");
        EXPECT_FALSE(std::filesystem::is_regular_file(profileFile()));
    }
    EXPECT_EQ(camera.openCount(), 3);
}

} // namespace
