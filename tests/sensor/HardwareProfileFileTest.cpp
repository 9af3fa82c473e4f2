// The profile file: a usable one is trusted without touching the camera; anything else is
// replaced by a probe's compact version-5 file, which is then trusted in turn.
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LogRecorder.h"
#include "ProfileFixture.h"
#include "sensor/DeviceProbe.h"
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

    // A profile that can start a camera: an OAK-D Pro's as its probe found it, under another
    // token and name, so that it is never mistaken for what a probe of the test's OAK-D gives.
    static HardwareProfile stored(const std::string& token)
    {
        static const HardwareProfile probed = [] {
            const std::string other = "00000000000000F0F1";
            daisim::registry().add(spec(other, "1.4", "oakdpro", daisim::Mode::RealTime));
            HardwareProfile p = kx::Sensor::probeDevice(other);
            daisim::registry().remove(other);
            return p;
        }();
        HardwareProfile p = probed;
        p.token = token;
        p.name = "Bench rig";
        return p;
    }

    // The loader probes the camera (once more than it was opened before), names the file
    // with `problem` when there is one, rewrites the file with the probed profile alone, and
    // trusts that file at the next load.
    void expectProbedAndRewritten(const daisim::DeviceHandle& camera, const std::optional<std::string>& problem)
    {
        const int opens = camera.openCount();
        kx::test::LogRecorder log;
        const auto probed = loadHardwareProfile(usbId);
        EXPECT_EQ(probed.token, "oak-d");
        EXPECT_EQ(camera.openCount(), opens + 1);
        std::vector<kx::test::LogLine> expected;
        if (problem)
            expected.push_back({spdlog::level::warn, "Hardware profile " + profileFile().string() +
                                                         " unusable, probing the camera again: " + *problem});
        EXPECT_EQ(log.lines(), expected);

        // One compact line, keys sorted, schema 0 and version 5, the probed profile alone.
        const std::string text = read();
        EXPECT_EQ(text.find('\n'), std::string::npos);
        const json written = json::parse(text);
        EXPECT_EQ(written.dump(), text);
        EXPECT_EQ(written.get<HardwareDatabase>(), (HardwareDatabase{0, 5, {{"oak-d", probed}}}));

        // The next open trusts it.
        EXPECT_EQ(loadHardwareProfile(usbId), probed);
        EXPECT_EQ(camera.openCount(), opens + 1);
    }
};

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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(profileFile());
        if (c.text)
            write(*c.text);
        expectProbedAndRewritten(camera, c.problem);
    }
}

// A file that parses as a profile but whose profile cannot start the camera (its camera
// data missing, of another type or empty, or flags its cameras contradict) would fail every
// open: it is named with what is wrong and replaced by a probe, as a file that does not parse.
TEST_F(ProfileFile, ProfileThatCannotStartTheCameraIsProbedAgain)
{
    const json usable = HardwareDatabase{0, 5, {{"rig", stored("rig")}}};
    const auto changed = [&](const std::function<void(json& cap)>& change) {
        json doc = usable;
        change(doc["hardware"]["rig"]["cap"]);
        return doc.dump();
    };
    const auto withoutCamera = [](json& cap, const char* name) {
        auto& cameras = cap["custom"]["camerasFeatures"];
        for (auto camera = cameras.begin(); camera != cameras.end(); ++camera)
            if ((*camera)["name"] == name) {
                const json socket = (*camera)["socket"];
                cameras.erase(camera);
                auto& calibrated = cap["custom"]["eeprom"]["cameraData"];
                for (auto entry = calibrated.begin(); entry != calibrated.end(); ++entry)
                    if ((*entry)[0] == socket) {
                        calibrated.erase(entry);
                        break;
                    }
                return;
            }
        FAIL() << "no camera " << name;
    };
    const std::string unreadable = "its camera data cannot be read ";
    const struct {
        const char* what;
        std::string text;
        std::string problem;
    } cases[] = {
        {"no eeprom", changed([](json& cap) { cap["custom"].erase("eeprom"); }),
         unreadable + "(key 'eeprom' not found)"},
        {"no camerasFeatures", changed([](json& cap) { cap["custom"].erase("camerasFeatures"); }),
         unreadable + "(key 'camerasFeatures' not found)"},
        {"custom null", changed([](json& cap) { cap["custom"] = nullptr; }),
         unreadable + "(type must be object, but is null)"},
        {"eeprom a text", changed([](json& cap) { cap["custom"]["eeprom"] = "factory"; }),
         unreadable + "(cannot use at() with string)"},
        {"camerasFeatures an object", changed([](json& cap) { cap["custom"]["camerasFeatures"] = json::object(); }),
         unreadable + "(type must be array, but is object)"},
        {"a camera's socket a text", changed([](json& cap) { cap["custom"]["camerasFeatures"][0]["socket"] = "A"; }),
         unreadable + "(type must be number, but is string)"},
        // The library's conversion of this one to an integer would be undefined.
        {"a mode's width beyond an integer",
         changed([](json& cap) { cap["custom"]["camerasFeatures"][0]["configs"][0]["width"] = 3e41; }),
         unreadable + "(/camerasFeatures/0/configs/0/width 3e+41 is out of range)"},
        {"no cameras", changed([](json& cap) { cap["custom"]["camerasFeatures"] = json::array(); }),
         "its camera data lists no cameras"},
        {"no calibration", changed([](json& cap) { cap["custom"]["eeprom"]["cameraData"] = json::array(); }),
         "camera \"color\" has no factory calibration in its camera data; colour needs it, and a sensor opens only "
         "when each of its cameras has it"},
        {"every flag false",
         changed([](json& cap) {
             for (const char* flag : {"depth", "pointcloud", "color", "colorAutoFocus", "ir", "thermal"})
                 cap[flag] = false;
         }),
         "its capabilities contradict its cameras (\"depth\" should be true, \"pointcloud\" should be true, "
         "\"color\" should be true, \"colorAutoFocus\" should be true, \"ir\" should be true)"},
        {"infrared without projector drivers", changed([](json& cap) { cap["depthIlluminator"] = false; }),
         "its capabilities contradict its cameras (\"ir\" should be false)"},
        {"colour without a colour camera", changed([&](json& cap) { withoutCamera(cap, "color"); }),
         "its capabilities contradict its cameras (\"color\" should be false, \"colorAutoFocus\" should be false)"},
        {"depth without a right camera", changed([&](json& cap) { withoutCamera(cap, "right"); }),
         "its capabilities contradict its cameras (\"depth\" should be false, \"pointcloud\" should be false)"},
        {"thermal without a thermal camera", changed([](json& cap) { cap["thermal"] = true; }),
         "its capabilities contradict its cameras (\"thermal\" should be false)"},
    };
    auto camera = addCamera("oakd");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.text);
        expectProbedAndRewritten(camera, c.problem);
    }
}

// A profile is a few KiB: a file of more than 4 MiB is refused by its size, without a
// byte of it read, and replaced as any unusable one is.
TEST_F(ProfileFile, FileBeyondTheSizeLimitIsRefusedUnread)
{
    constexpr std::uintmax_t limit = std::uintmax_t{4} << 20;
    const auto sized = [this](std::uintmax_t bytes) {
        std::filesystem::remove(profileFile());
        write("");
        // Sparse: the test costs no disk and no time, and reading it would cost both.
        std::filesystem::resize_file(profileFile(), bytes);
    };
    auto camera = addCamera("oakd");
    for (const std::uintmax_t bytes : {limit + 1, std::uintmax_t{2} << 30}) {
        SCOPED_TRACE(bytes);
        sized(bytes);
        expectProbedAndRewritten(camera, "it holds " + std::to_string(bytes) + " bytes, more than the " +
                                             std::to_string(limit) + " a profile may hold");
    }

    // A usable profile padded to the limit exactly is still read and trusted.
    std::string text = json(HardwareDatabase{0, 5, {{"rig", stored("rig")}}}).dump();
    ASSERT_LT(text.size(), limit);
    text.resize(limit, ' ');
    write(text);
    const int opens = camera.openCount();
    EXPECT_EQ(loadHardwareProfile(usbId), stored("rig"));
    EXPECT_EQ(camera.openCount(), opens);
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
