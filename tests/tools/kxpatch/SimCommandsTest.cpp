// The runner's sim commands, run in-process so that their effects are read back through the
// simulator's control interface: each prints one line saying what it did, and each mistake
// ends the run with status 1 and the simulator's own text, changing nothing.
#include "platform/depthai/SimFixture.h"
#include "support/TempFolder.h"
#include "tools/kxpatch/Runner.h"

#include <chrono>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using kx::test::TempFolder;

// The MxId of the one device the fixture registers; the mistake cases use an MxId that is never
// registered to reach the "No simulated device" error.
constexpr const char* camera = "0000000000000000A1";

// Status starts at -1 so that a run which never set it cannot pass for the runner's 0 on success
// or 1 on a mistake.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class SimCommands : public kx::test::SimRegistry {
protected:
    // Each test starts with a single registered device whose rig translation is {10, 20, 30}, so
    // later checks can tell a rotation change from a replaced pose.
    SimCommands()
    {
        auto s = spec(camera, "1.3", "oakd");
        s.rigPose.translation = {10, 20, 30};
        // The handle reads faults, spec and stats back from the same device the commands name,
        // through the simulator's interface rather than the runner's output.
        handle = daisim::registry().add(s);
    }

    // A fresh Runner with its own streams for every script, so nothing but the global simulator
    // registry carries over from one run to the next.
    static Outcome run(const std::string& script)
    {
        std::ostringstream out;
        std::ostringstream err;
        kxpatch::Runner runner(out, err);
        std::istringstream in(script);
        Outcome result;
        result.status = runner.run(in);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // The ofstream is a temporary, closed at the end of its statement, so the file is flushed
    // before its path is handed to a command.
    std::string write(const char* name, const std::string& text) const
    {
        const auto file = folder / name;
        std::ofstream(file) << text;
        return file.string();
    }

    TempFolder folder;
    std::optional<daisim::DeviceHandle> handle;
};

TEST_F(SimCommands, ConfigReplacesTheRegistryFromTheFile)
{
    // The second device gives no mode, and the expected line reports it as realtime, so that is
    // what an unset mode prints as.
    const auto file = write("sim.json", R"({"timeScale": 0.25, "devices": [
        {"mxid": "0000000000000000C3", "name": "169.254.1.222", "preset": "oakdpropoe", "mode": "step"},
        {"mxid": "0000000000000000A2", "name": "1.4", "preset": "oakdlite"}]})");
    const Outcome result = run("sim config " + file + "\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "sim config " + file +
                              ": 2 devices (0000000000000000C3 oakdpropoe step, 0000000000000000A2 oakdlite "
                              "realtime), time scale 0.25\n");
    // Two devices and not three: the fixture's device is dropped, and the rest keep the order of
    // the file.
    const auto devices = daisim::registry().devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].spec().name, "169.254.1.222");
    EXPECT_EQ(devices[1].mxid(), "0000000000000000A2");
    EXPECT_EQ(daisim::registry().timeScale(), 0.25);
}

TEST_F(SimCommands, FaultsReplaceTheDevicesFaultSet)
{
    // The keys go in as stream, kind, fromTick and are printed back compact and sorted as
    // fromTick, kind, stream, as nlohmann::json orders object keys.
    const Outcome result = run(std::string("sim faults ") + camera +
                               R"( {"frames": [{"stream": "depth", "kind": "zeroWidth", "fromTick": 2}], )"
                               R"("productName": "OAK # 1"})" "\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::string("sim faults ") + camera +
                              R"(: set {"frames":[{"fromTick":2,"kind":"zeroWidth","stream":"depth"}],)"
                              R"("productName":"OAK # 1"})" "\n");
    auto faults = handle->faults();
    ASSERT_EQ(faults.frames.size(), 1u);
    EXPECT_EQ(faults.frames[0].stream, "depth");
    EXPECT_EQ(faults.frames[0].kind, daisim::FrameFault::Kind::ZeroWidth);
    EXPECT_EQ(faults.frames[0].fromTick, 2);
    EXPECT_EQ(faults.productName, "OAK # 1");

    // An empty object clears the whole set: the frame faults are emptied and productName is unset,
    // and the line says "none".
    const Outcome cleared = run(std::string("sim faults ") + camera + " {}\n");
    ASSERT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_EQ(cleared.out, std::string("sim faults ") + camera + ": none\n");
    faults = handle->faults();
    EXPECT_TRUE(faults.frames.empty());
    EXPECT_FALSE(faults.productName);
}

TEST_F(SimCommands, PoseTurnsTheRigWhereItStands)
{
    // 360 is accepted because the range is -360 to 360 inclusive; the pose case with 360.5 below
    // shows the bound.
    const Outcome result = run(std::string("sim pose ") + camera + " 10 -20.5 360\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::string("sim pose ") + camera + ": roll 10 pitch -20.5 yaw 360 degrees\n");
    // Only roll, pitch and yaw change; the translation set in the constructor stays.
    EXPECT_EQ(handle->spec().rigPose, (daisim::RigPose{10, -20.5, 360, {10, 20, 30}}));
}

TEST_F(SimCommands, SceneReplacesWhatTheCamerasSee)
{
    // The scene is built as JSON so the value the device holds can be compared to it exactly after
    // the file round trip.
    const nlohmann::json scene = {
        {"planes", {{{"point", {0, 0, 2000}}, {"normal", {0, 0, -1}}}}},
        {"spheres", {{{"center", {0, 0, 1500}}, {"radius", 200}, {"color", {255, 0, 0}}}}}};
    const auto file = write("scene.json", scene.dump(2));
    const Outcome result = run(std::string("sim scene ") + camera + " " + file + "\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::string("sim scene ") + camera + ": loaded " + file + "\n");
    EXPECT_EQ(handle->spec().scene, scene);
}

TEST_F(SimCommands, DisconnectUnplugsTheDeviceUntilItReappears)
{
    // The first element of the tuple says whether the device is listed at all.
    const auto listed = [] { return std::get<0>(dai::DeviceBase::getDeviceByMxId(camera)); };
    ASSERT_TRUE(listed());
    const Outcome gone = run(std::string("sim disconnect ") + camera + "\n");
    ASSERT_EQ(gone.status, 0) << gone.err;
    EXPECT_EQ(gone.out, std::string("sim disconnect ") + camera + ": unplugged\n");
    EXPECT_FALSE(listed());

    // With a time the device comes back by itself later, so the test polls every 5 ms for up to 5
    // s instead of checking once.
    const Outcome back = run(std::string("sim disconnect ") + camera + " 50\n");
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, std::string("sim disconnect ") + camera + ": unplugged, back after 50 ms\n");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!listed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(listed());
}

// The command returns only once the readers delivered every tick, so the frames are there
// without waiting.
TEST_F(SimCommands, StepDeliversTheTicksBeforeTheNextCommand)
{
    // Opening a device with a pipeline is what gives "sim step" something to step; with none open,
    // the "sim step 1" mistake case fails with "no open simulated device is in step mode".
    dai::Pipeline pipeline;
    auto mono = pipeline.create<dai::node::MonoCamera>();
    mono->setCamera("right");
    auto out = pipeline.create<dai::node::XLinkOut>();
    out->setStreamName("right");
    mono->out.link(out->input);
    dai::Device device(pipeline, info(camera));
    // A non-blocking queue of 8 holds all 3 stepped frames without dropping any.
    auto queue = device.getOutputQueue("right", 8, false);

    const Outcome result = run("sim step 3\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::string("sim step 3: stepped and delivered on ") + camera + "\n");
    // tryGetAll does not wait, so finding exactly 3 frames shows the command returned only after
    // delivery.
    EXPECT_EQ(queue->tryGetAll<dai::ImgFrame>().size(), 3u);
    EXPECT_EQ(handle->stats()["delivered"], 3);
}

TEST_F(SimCommands, MistakesEndTheRunWithTheSimulatorsTextAndChangeNothing)
{
    const auto badConfig = write("bad.json", R"({"devices": [{"latencyMs": -5}]})");
    const auto badScene = write("bad-scene.json", R"({"spheres": [{"radius": -1}]})");
    const auto notJson = write("not.json", "{\"planes\": [\n}");
    const auto missing = (folder / "missing.json").string();
    const auto folderName = folder.path().string();
    const std::string a1 = camera;
    // Each expected error is a prefix of the real message, so longer text, such as the rest of the
    // known-keys list, may follow it.
    const struct {
        std::string script;
        std::string err;
    } cases[] = {
        {"sim faults 0000000000000000B7 {}", "line 1: No simulated device has MxId 0000000000000000B7"},
        {"sim faults " + a1 + R"( {"frames": [{"kind": "sideways"}]})",
         R"(line 1: Simulator configuration (inline JSON): faults.frames[0].kind "sideways": must be one of drop, )"
         "zeroWidth, oneByteShort, bitstream"},
        {"sim faults " + a1 + R"( {"hidden": true, "nope": 1})",
         "line 1: Simulator configuration (inline JSON): faults.nope: unknown key (known keys: listingThrows"},
        {"sim faults " + a1 + R"( {"frames": [)",
         "line 1: Simulator configuration (inline JSON): line 1, column 13: not valid JSON"},
        {"sim faults " + a1, "line 1: usage: sim faults MXID JSON"},
        {"sim config " + badConfig,
         "line 1: Simulator configuration " + badConfig + ": devices[0].latencyMs -5: must be a number between 0 and "
                                                          "60000"},
        {"sim config " + missing, "line 1: Simulator configuration " + missing + ": cannot be read"},
        {"sim config " + folderName, "line 1: Simulator configuration " + folderName + ": is a folder, not a file"},
        {"sim scene " + a1 + " " + folderName,
         "line 1: Simulator configuration " + folderName + ": is a folder, not a file"},
        {"sim scene " + a1 + " " + badScene,
         "line 1: Simulator configuration " + badScene + ": scene: Scene: radius must be positive"},
        {"sim scene " + a1 + " " + notJson,
         "line 1: Simulator configuration " + notJson + ": line 2, column 1: not valid JSON"},
        {"sim scene 0000000000000000B7 " + badScene, "line 1: No simulated device has MxId 0000000000000000B7"},
        {"sim disconnect 0000000000000000B7", "line 1: No simulated device has MxId 0000000000000000B7"},
        {"sim disconnect " + a1 + " -5",
         "line 1: bad reappearance time \"-5\": expected a whole number from 0 to 2147483647"},
        {"sim pose 0000000000000000B7 0 0 0", "line 1: No simulated device has MxId 0000000000000000B7"},
        {"sim pose " + a1 + " nan 0 0", "line 1: bad roll \"nan\": expected a number from -360 to 360"},
        {"sim pose " + a1 + " 0 360.5 0", "line 1: bad pitch \"360.5\": expected a number from -360 to 360"},
        {"sim pose " + a1 + " 0 0 1e999", "line 1: bad yaw \"1e999\": expected a number from -360 to 360"},
        {"sim pose " + a1 + " 0 0", "line 1: usage: sim pose MXID ROLL PITCH YAW"},
        {"sim step 0", "line 1: bad tick count \"0\": expected a whole number from 1 to 2147483647"},
        {"sim step 1", "line 1: sim step: no open simulated device is in step mode"},
        {"sim frobnicate", "line 1: unknown sim command \"frobnicate\": expected config, step, faults, disconnect, "
                           "pose or scene"},
        {"sim", "line 1: usage: sim config|step|faults|disconnect|pose|scene ..."},
    };
    // SCOPED_TRACE names the failing script in any message from this iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The line after the mistake would print, were it run.
        const Outcome result = run(c.script + "\nsim faults " + a1 + " {}\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        // rfind from position 0 acts as a starts-with check on the whole error stream, which
        // carries the "kxpatch: " prefix and the line number.
        EXPECT_EQ(result.err.rfind("kxpatch: " + c.err, 0), 0u) << result.err;
        // After each case the registry still holds only the fixture's device with no frame faults.
        // For the case that pairs the valid "hidden" with an unknown key, this shows the valid key
        // was not applied either.
        const auto devices = daisim::registry().devices();
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].spec().faults.frames.size(), 0u);
        EXPECT_FALSE(devices[0].spec().faults.hidden);
        EXPECT_EQ(devices[0].spec().scene, nullptr);
        // An untouched pose and a still-listed device show that rejected pose and disconnect
        // commands changed nothing.
        EXPECT_EQ(devices[0].spec().rigPose, (daisim::RigPose{0, 0, 0, {10, 20, 30}}));
        EXPECT_TRUE(std::get<0>(dai::DeviceBase::getDeviceByMxId(camera)));
    }
}

} // namespace
