// The attribute handlers of a box whose sensor is closed, as a patch sets them: what each
// accepts, how it clamps, what it refuses and with which message.
#include "HandlerHost.h"

#include "media/OclDeviceList.h"
#include "ml/ActionToken.h"
#include "utility/IgnoringCase.h"
#include "utility/RuntimeLibraries.h"

#include <opencv2/core/ocl.hpp>

#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace {

using kx::test::HandlerHost;

// Clears the recorder before each test, so errors() and warnings() hold only the messages that
// test causes.
class AttributeHandlers : public testing::Test, protected HandlerHost {
protected:
    void SetUp() override { host().recorder().clear(); }
};

// One attribute set: the text sent, the setter's result (0 accepted, -1 refused), the text `get`
// reports afterwards, and the exact error and warning lists.
struct Case {
    const char* attribute;
    const char* value;
    t_max_err result;
    const char* stored; // what `get` then reports
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// Each case gets a fresh box from `box`, whose text may carry arguments and attributes, so no case
// sees another's value.
void runCases(const std::string& box, const std::vector<Case>& cases)
{
    for (const auto& c : cases) {
        const std::string what = box + ": @" + c.attribute + " " + c.value;
        auto b = HandlerHost::host().newBox(box);
        // ASSERT_TRUE returns from runCases only, so a box that fails to open skips that box
        // text's remaining cases.
        ASSERT_TRUE(b) << what;
        // Cleared after the box is created, so only messages from the set itself are compared.
        HandlerHost::host().recorder().clear();
        EXPECT_EQ(b.setText(c.attribute, c.value), c.result) << what;
        // `get` reports text, so floats are compared with six decimals.
        EXPECT_EQ(HandlerHost::get(b, c.attribute), c.stored) << what;
        EXPECT_EQ(HandlerHost::errors(), c.errors) << what;
        EXPECT_EQ(HandlerHost::warnings(), c.warnings) << what;
    }
}

// Shared by the colortype case and the creation-order test, so both expect the same message.
const std::string uyvyNeedsChar = "`@colormap uyvy` requires `@colortype char`";

TEST_F(AttributeHandlers, OutputSettingsTakeTheirValuesAndRefuseOthers)
{
    // A refused value leaves the fresh box's default, so the stored column shows the defaults:
    // long for type and irtype, char for colortype. depthmap 7 is stored as 1, and pointcloud is
    // refused with an error unless the box has the gldepth argument.
    runCases("kx.oriel", {
        {"depthmap", "7", 0, "1", {}, {}},
        {"irmap", "1", 0, "1", {}, {}},
        {"playermap", "1", 0, "1", {}, {}},
        {"skeleton", "2", 0, "2", {}, {}},
        {"type", "float64", 0, "float64", {}, {}},
        {"type", "char", -1, "long", {}, {}},
        {"type", "5", -1, "long", {}, {}},
        {"colortype", "float32", 0, "float32", {}, {}},
        {"colortype", "long", -1, "char", {}, {}},
        {"irtype", "char", 0, "char", {}, {}},
        {"irtype", "float16", -1, "long", {}, {}},
        {"pointcloud", "1", -1, "0", {"Pointcloud requires the gldepth argument (kx.oriel gldepth @pointcloud ...)"}, {}},
        {"pointcloud", "0", 0, "0", {}, {}},
    });
    // With the gldepth argument the same attribute takes 2.
    runCases("kx.oriel gldepth", {
        {"pointcloud", "2", 0, "2", {}, {}},
    });
    // A box already set to uyvy refuses a colortype other than char, and keeps char.
    runCases("kx.oriel @colormap uyvy", {
        {"colortype", "float32", -1, "char", {uyvyNeedsChar}, {}},
    });
}

// The check runs on whichever of the two is set second, so either order is refused.
TEST_F(AttributeHandlers, UyvyNeedsCharInEitherOrderOfArguments)
{
    // Whichever attribute comes second is refused, so each order leaves the first one's value and
    // the other at its default (colormap off, colortype char).
    struct Order {
        const char* box;
        const char* colormap;
        const char* colortype;
    };
    for (const auto& o : {Order{"kx.oriel @colormap uyvy @colortype float32", "uyvy", "char"},
                          Order{"kx.oriel @colortype float32 @colormap uyvy", "off", "float32"}}) {
        // Cleared before newBox here, because the error comes while the box is created.
        host().recorder().clear();
        auto box = host().newBox(o.box);
        ASSERT_TRUE(box) << o.box;
        EXPECT_EQ(errors(), std::vector<std::string>{uyvyNeedsChar}) << o.box;
        EXPECT_EQ(get(box, "colormap"), o.colormap) << o.box;
        EXPECT_EQ(get(box, "colortype"), o.colortype) << o.box;
    }
}

TEST_F(AttributeHandlers, TrackingAndPictureSettings)
{
    // onlyplayers takes names joined by + (Depth+IR → 5) or numbers clamped to 0..15 and truncated
    // (6.9 → 6). orientformat clamps numbers to 0..3. smoothing takes one or five values, raising
    // -1 to 0.0001 and 0, lowering 2 to 1 and 1e39 to the largest float; two values are refused,
    // keeping 0.5 0.5 0.5 0.05 0.04.
    runCases("kx.oriel", {
        {"onlyplayers", "Depth+IR", 0, "5", {}, {}},
        {"onlyplayers", "color+pointcloud", 0, "10", {}, {}},
        {"onlyplayers", "off", 0, "0", {}, {}},
        {"onlyplayers", "99", 0, "15", {}, {}},
        {"onlyplayers", "-1", 0, "0", {}, {}},
        {"onlyplayers", "6.9", 0, "6", {}, {}},
        {"orientformat", "MatrixAbsolute", 0, "3", {}, {}},
        {"orientformat", "abs", 0, "1", {}, {}},
        {"orientformat", "quaternion", 0, "0", {}, {}},
        {"orientformat", "7", 0, "3", {}, {}},
        {"orientformat", "-2.5", 0, "0", {}, {}},
        {"posconfidence", "0.25", 0, "0.250000", {}, {}},
        {"posconfidence", "3", 0, "1.000000", {}, {}},
        {"irgamma", "2", 0, "2.000000", {}, {}},
        {"undistortscale", "-0.5", 0, "-0.500000", {}, {}},
        {"undistort", "1", 0, "1", {}, {}},
        {"flipx", "1", 0, "1", {}, {}},
        {"smoothing", "0.5 0.5 0.5 -1 -1", 0, "0.500000 0.500000 0.500000 0.000100 0.000000", {}, {}},
        {"smoothing", "0.7", 0, "0.700000", {}, {}},
        {"smoothing", "2 2 1e39 1e39 1e39", 0,
         "1.000000 1.000000 340282346638528859811704183484516925440.000000 "
         "340282346638528859811704183484516925440.000000 340282346638528859811704183484516925440.000000",
         {}, {}},
        {"smoothing", "0.1 0.2", -1, "0.500000 0.500000 0.500000 0.050000 0.040000", {}, {}},
    });
    // With @verbose 1 the same smoothing refusal also warns with its usage.
    runCases("kx.oriel @verbose 1", {
        {"smoothing", "0.1 0.2", -1, "0.500000 0.500000 0.500000 0.050000 0.040000", {},
         {"smoothing: Takes 1 or 5 values\n"}},
        {"orientformat", ";", -1, "1", {"Invalid @orientformat: not a number"}, {}},
    });
    // Accepted, but with a pointcloud aligned to depth it warns.
    runCases("kx.oriel gldepth @pointcloud 1 @align depth", {
        {"undistort", "1", 0, "1", {}, {"Pointcloud aligns to other matrices only when @undistort=off\n"}},
    });
}

// The inverse is the reciprocal of the gamma, except that gamma 1 stores 0.
TEST_F(AttributeHandlers, GammaKeepsItsInverseForTheInfraredOutput)
{
    auto box = host().newBox("kx.oriel");
    const auto& settings = sensor(box).settings;
    // Exact float equality holds because 0.25 and 2 are exact in binary.
    for (const auto& [gamma, inverse] : {std::pair{"4", 0.25f}, std::pair{"1", 0.0f}, std::pair{"0.5", 2.0f}}) {
        EXPECT_EQ(box.setText("irgamma", gamma), 0) << gamma;
        EXPECT_EQ(settings.pipeline.irGammaInverse.load(), inverse) << gamma;
    }
}

// The pipeline takes @pipeline as a mode of its own, set with the symbol the host reports;
// a refused value changes neither.
TEST_F(AttributeHandlers, PipelineModeReachesThePipelinesSettings)
{
    using kx::Sensor::PipelineMode;
    auto box = host().newBox("kx.oriel");
    const auto& settings = sensor(box).settings;
    // A fresh box starts in async mode.
    EXPECT_EQ(settings.pipeline.mode, PipelineMode::async);
    // The rows run in order on one box, so each refusal after "sequent" leaves sequent. Matching
    // is case-sensitive ("ASYNC" is refused), and numbers are refused.
    const std::vector<std::tuple<const char*, t_max_err, const char*, PipelineMode>> rows{
        {"sequent", 0, "sequent", PipelineMode::sequent},
        {"fast", -1, "sequent", PipelineMode::sequent},
        {"ASYNC", -1, "sequent", PipelineMode::sequent},
        {"0", -1, "sequent", PipelineMode::sequent},
        {"async", 0, "async", PipelineMode::async},
    };
    for (const auto& [value, result, reported, mode] : rows) {
        EXPECT_EQ(box.setText("pipeline", value), result) << value;
        EXPECT_EQ(get(box, "pipeline"), reported) << value;
        EXPECT_EQ(settings.pipeline.mode, mode) << value;
    }
}

// Each menu and its setter agree: every item the menu shows is taken as it is shown and
// reported back (a menu of positions reports the item's position).
TEST_F(AttributeHandlers, EveryItemOfAMenuIsTaken)
{
    // Indexes the host's attribute descriptions by name, so each menu's items (enumvals) and style
    // can be looked up.
    std::map<std::string, kxhost::AttributeInfo> byName;
    for (auto& info : host().attributes("kx.oriel"))
        byName[info.name] = info;
    for (const char* name : {"depthfps", "mount", "pipeline", "syncmode", "type", "colortype", "irtype", "onlyplayers"}) {
        const auto& info = byName.at(name);
        ASSERT_FALSE(info.enumvals.empty()) << name;
        for (std::size_t position = 0; position < info.enumvals.size(); ++position) {
            // The item is sent as the text the host formats the menu atom as.
            const std::string item = fmt::format("{}", kx::max::atom{info.enumvals[position]});
            const std::string what = std::string{name} + " " + item;
            // A fresh box per item, so an earlier item's value cannot make this set a no-op.
            auto b = host().newBox("kx.oriel");
            host().recorder().clear();
            EXPECT_EQ(b.setText(name, item), 0) << what;
            // An enumindex menu reports the item's position, any other menu the item itself.
            EXPECT_EQ(get(b, name), info.style == "enumindex" ? std::to_string(position) : item) << what;
            EXPECT_TRUE(errors().empty()) << what;
        }
    }
}

// New values are stored before the body-tracking model is told to renew its filters.
TEST_F(AttributeHandlers, SmoothingClearsTheFilterResetFlag)
{
    auto box = host().newBox("kx.oriel");
    auto& settings = sensor(box).settings;
    for (const char* values : {"0.7", "0.5 0.5 0.5 0.05 0.04"}) {
        // The flag is raised before each accepted set, so reading 0 shows the handler cleared it.
        settings.tracking.filterReset.store(1);
        EXPECT_EQ(box.setText("smoothing", values), 0) << values;
        EXPECT_EQ(settings.tracking.filterReset.load(), 0) << values;
    }
    EXPECT_EQ(box.setText("smoothing", "0.7"), 0);
    // The one-value form leaves the second smoothing value NaN.
    EXPECT_TRUE(std::isnan(settings.tracking.smoothing[1].load())) << "the one-value form";
    settings.tracking.filterReset.store(1);
    // A refused set leaves the flag as it was.
    EXPECT_EQ(box.setText("smoothing", "1 2"), -1);
    EXPECT_EQ(settings.tracking.filterReset.load(), 1) << "a refused value renews nothing";
}

// @mlinput reports the atoms as they were sent, and inference reads the same values, each of
// its kind: an empty atom and an object stay values that the program refuses by name.
TEST_F(AttributeHandlers, MachineLearningInputReachesInferenceValueByValue)
{
    auto box = host().newBox("kx.oriel");
    // sent[4] is left value-initialised, an atom of type zero, and reads back as NoValue::empty.
    std::vector<t_atom> sent(6);
    atom_setsym(&sent[0], gensym("color"));
    atom_setsym(&sent[1], gensym("resize"));
    atom_setlong(&sent[2], 256);
    atom_setfloat(&sent[3], 160.5);
    // An object atom becomes NoValue::pointer in the program.
    atom_setobj(&sent[5], box.object());
    ASSERT_EQ(box.set("mlinput", sent), 0);

    const std::vector<kx::ActionToken> program{
        "color", "resize", std::int64_t{256}, 160.5, kx::NoValue::empty, kx::NoValue::pointer};
    EXPECT_EQ(sensor(box).settings.inference.input, program);
    const auto reported = box.get("mlinput");
    ASSERT_TRUE(reported);
    ASSERT_EQ(reported->size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // Type and value are compared separately, the value through toVariant, so a long 256 and a
        // float 256 would differ.
        EXPECT_EQ((*reported)[i].a_type, sent[i].a_type) << i;
        EXPECT_EQ(kx::max::atom{(*reported)[i]}.toVariant(), kx::max::atom{sent[i]}.toVariant()) << i;
    }
}

TEST_F(AttributeHandlers, DeviceAndStartupSettings)
{
    // Refusals keep defaults (depthfps 30, syncmode off, mount 0); depthdelay is clamped to
    // -1000000. idsensor keeps numbers as their text, stores "defaultvantleid" as the empty id,
    // and refuses 1e999. Model paths are normalised, and a number keeps the previous path.
    runCases("kx.oriel", {
        {"depthfps", "25", 0, "25", {}, {}},
        {"depthfps", "7", -1, "30", {"Invalid or unsupported depthfps"}, {}},
        {"depthdelay", "-2000000", 0, "-1000000", {}, {}},
        {"syncdelay", "1500", 0, "1500", {}, {}},
        {"syncmode", "wired-main", 0, "wired-main", {}, {}},
        {"syncmode", "master", -1, "off", {}, {}},
        {"syncmode", "3", -1, "off", {}, {}},
        {"indicator", "0", 0, "0", {}, {}},
        {"mount", "270", 0, "270", {}, {}},
        {"mount", "45", -1, "0", {"Invalid @mount: use 0, 90, 180 or 270"}, {}},
        {"mount", "-90", -1, "0", {"Invalid @mount: use 0, 90, 180 or 270"}, {}},
        {"pipeline", "sequent", 0, "sequent", {}, {}},
        {"pipeline", "fast", -1, "async", {}, {}},
        // A sensor id sent as a number is its text, not the empty id of the first camera.
        {"idsensor", "defaultvantleid", 0, "", {}, {}},
        {"idsensor", "1844301041C1A30F00", 0, "1844301041C1A30F00", {}, {}},
        {"idsensor", "17", 0, "17", {}, {}},
        {"idsensor", "1.3", 0, "1.3", {}, {}},
        {"idsensor", "192.168.1.44", 0, "192.168.1.44", {}, {}},
        {"idsensor", "1e999", -1, "", {"Invalid @idsensor: not a number"}, {}},
        {"skelmodel", "models/./old/../pose.onnx", 0, "models/pose.onnx", {}, {}},
        {"skelmodel", "5", -1, "movenet_multipose_lightning_1_int32_op15_H160_W256.onnx", {}, {}},
        {"mlmodel", "a//b/./c.onnx", 0, "a/b/c.onnx", {}, {}},
        {"mlmodel", "2.5", -1, "", {}, {}},
        // Discovery finds this machine's CPU alone: every other choice is missing.
        {"skelcompute", "cpu", 0, "cpu", {}, {}},
        {"skelcompute", "3", -1, "cpu", {"Invalid @skelcompute"}, {}},
        {"mlcompute", "\"directml: GPU 1\"", -1, "cpu", {"Invalid @mlcompute"}, {}},
        {"mlcompute", "cuda 0", -1, "cpu", {"Invalid @mlcompute"}, {}},
    });
}

TEST_F(AttributeHandlers, CameraControlsOfAClosedSensorAreStored)
{
    // colorexposure raises 0 and 50 to 1 and 100, and one monoexposure value keeps auto for the
    // second. powerfreq maps 50 and 60 to 1 and 2, keeps other whole numbers as given, and
    // saturates 1e20 at the int32 maximum.
    runCases("kx.oriel", {
        {"colorexposure", "0 50", 0, "1 100", {}, {}},
        {"colorexposure", "auto 400", 0, "auto 400", {}, {}},
        {"monoexposure", "8000", 0, "8000 auto", {}, {}},
        {"monoexposure", "fast", -1, "auto", {}, {}},
        {"monoexposure", "100 fast", -1, "auto", {}, {}},
        {"whitebalance", "4500", 0, "4500", {}, {}},
        {"whitebalance", "warm", -1, "auto", {}, {}},
        {"colorfocus", "0.5", 0, "0.500000", {}, {}},
        {"colorfocus", "near", -1, "auto", {}, {}},
        {"powerfreq", "50", 0, "1", {}, {}},
        {"powerfreq", "60", 0, "2", {}, {}},
        {"powerfreq", "2", 0, "2", {}, {}},
        // No mains frequency: kept as given, and off for the camera.
        {"powerfreq", "7", 0, "7", {}, {}},
        {"powerfreq", "-3", 0, "-3", {}, {}},
        {"powerfreq", "1e20", 0, "2147483647", {}, {}},
        {"powerfreq", "0", 0, "0", {}, {}},
        {"irdot", "0.8", 0, "0.800000", {}, {}},
        {"irflood", "0.3", 0, "0.300000", {}, {}},
        // Nothing to send to: stored all the same, nothing dereferenced.
        {"depthvis", "1000", 0, "1000", {}, {}},
        {"depthvis", "5000", 0, "2000", {}, {}},
        {"depthconf", "0.5", 0, "0.500000", {}, {}},
    });
    // The escaped bytes are part of the exact warning text compared.
    runCases("kx.oriel @verbose 1", {
        {"colorexposure", "fast", -1, "auto", {},
         {"colorexposure: Takes auto or an exposure in \xC2\xB5sec, then auto or an ISO\n"}},
    });
}

// Each alias warns on every set, then sets the attribute that replaced it.
TEST_F(AttributeHandlers, DeprecatedAliasesWarnAndSetTheirReplacement)
{
    // One alias: the value sent through it, the attribute it sets and that attribute's expected
    // text afterwards, the errors, and the warning (null for none).
    struct Alias {
        const char* alias;
        const char* value;
        const char* attribute;
        const char* stored;
        std::vector<std::string> errors;
        const char* warning;
    };
    const std::vector<Alias> aliases{
        {"depthonlyplayers", "3", "onlyplayers", "3", {}, "depthonlyplayers is deprecated; use onlyplayers\n"},
        {"idvantle", "1.3", "idsensor", "1.3", {}, "idvantle is deprecated; use idsensor\n"},
        {"flooronbang", "1", "floorout", "0", {"floor feature not yet implemented"},
         "flooronbang is deprecated; use floorout\n"},
        {"decodercolor", "intelmedia", "transcoder", "intelmedia", {}, nullptr},
    };
    for (const auto& a : aliases) {
        auto box = host().newBox("kx.oriel");
        // Set twice on one box, so the warning must come on every set, not just the first.
        for (int time = 0; time < 2; ++time) {
            host().recorder().clear();
            box.setText(a.alias, a.value);
            EXPECT_EQ(get(box, a.attribute), a.stored) << a.alias;
            EXPECT_EQ(errors(), a.errors) << a.alias;
            // A null warning means the list must be empty.
            EXPECT_EQ(warnings(), a.warning ? std::vector<std::string>{a.warning} : std::vector<std::string>{})
                << a.alias << " set " << time + 1;
        }
    }
}

// The test binary's own copy of the presence flag is the one its calls of the handler read.
TEST_F(AttributeHandlers, WithoutTheBodyTrackingRuntimePlayersAndSkeletonsAreRefusedSilently)
{
    auto box = host().newBox("kx.oriel");
    MaxDepthSensor& s = sensor(box);
    // The setters are called directly with atoms, bypassing the host's text parsing.
    const std::vector<kx::max::atom> on{kx::max::atom{1}};
    const std::vector<kx::max::atom> off{kx::max::atom{0}};
    const bool present = kx::hasBodyTrackingRuntime;
    // Cleared only around the setter calls and restored before the checks, so later tests see the
    // flag as it was found.
    kx::hasBodyTrackingRuntime = false;
    EXPECT_EQ(s.setPlayermap(on), -1);
    EXPECT_EQ(s.setSkeleton(on), -1);
    // Off is accepted because it is already the stored value.
    EXPECT_EQ(s.setPlayermap(off), 0) << "the current value";
    kx::hasBodyTrackingRuntime = present;
    EXPECT_EQ(s.settings.driver.playermap, 0);
    EXPECT_EQ(s.settings.driver.skeleton, 0);
    EXPECT_TRUE(errors().empty());
    EXPECT_TRUE(warnings().empty());
}

// Each accepted value binds again: the box's context on this thread and a new image
// processor that uses OpenCL exactly when the bind left it on.
TEST_F(AttributeHandlers, OpenCLRebindsByNameAndByPosition)
{
    auto box = host().newBox("kx.oriel");
    const MaxDepthSensor& s = sensor(box);
    // Each refusal reports the same error and leaves the box on 0.
    for (const char* missing : {"99", "-1", "\"no such device\"", "1e999"}) {
        host().recorder().clear();
        EXPECT_EQ(box.setText("opencl", missing), -1) << missing;
        EXPECT_EQ(errors(), std::vector<std::string>{"OpenCL device not available; choose another device"}) << missing;
        EXPECT_EQ(get(box, "opencl"), "0") << missing;
    }

    // A device by any part of its name, in capitals: the first entry whose name holds it.
    const auto& devices = kx::media::ocl_devices();
    std::optional<std::size_t> named;
    std::string text;
    // Takes the first six characters of the first available device from index 2 on, then picks the
    // earliest entry up to it whose name contains them ignoring case; that entry may come before
    // it.
    for (std::size_t i = 2; i < devices.size() && !named; ++i) {
        if (!devices[i].available)
            continue;
        text = devices[i].name.substr(0, 6);
        for (std::size_t j = 0; j <= i && !named; ++j)
            if (kx::utility::containsIgnoringCase(devices[j].name, text))
                named = j;
    }
    // Skips when no device was found or when the entry the text names first is unavailable.
    if (!named || !devices[*named].available)
        GTEST_SKIP() << "no OpenCL platform device here";
    // Uppercasing shows that names match regardless of case.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    host().recorder().clear();
    const std::string position = std::to_string(*named);
    // Quoted so a name with spaces reaches the handler as one symbol, which is then reported by
    // position.
    ASSERT_EQ(box.setText("opencl", "\"" + text + "\""), 0) << text;
    EXPECT_EQ(get(box, "opencl"), position);
    // The device in use again, by position, binds the box's context on this thread.
    ASSERT_EQ(box.setText("opencl", position), 0);
    EXPECT_EQ(get(box, "opencl"), position);
    EXPECT_TRUE(cv::ocl::useOpenCL());
    // The new processor uses double precision exactly when the bound default device reports a
    // double floating-point config.
    EXPECT_EQ(s.imageProcessor.doubleSupported(), cv::ocl::Device::getDefault().doubleFPConfig() > 0);

    // "OFF" is accepted in capitals, reports 0, and turns OpenCL off for this thread and the
    // processor.
    ASSERT_EQ(box.setText("opencl", "OFF"), 0);
    EXPECT_EQ(get(box, "opencl"), "0");
    EXPECT_FALSE(cv::ocl::useOpenCL());
    EXPECT_FALSE(s.imageProcessor.doubleSupported());
    EXPECT_TRUE(errors().empty());
}

} // namespace
