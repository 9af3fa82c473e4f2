// The kx.oriel box as a patch sees it: loaded by the host, made from text.
#include "max/Atom.h"
#include "max/OpenCLMenu.h"
#include "media/OclDeviceList.h"
#include "platform/max/Host.h"
#include "utility/CpuInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

namespace {

// Each atom is rendered through the kx::max::atom formatter and the pieces are joined with single
// spaces, so an empty atom list gives an empty string, which is what the defaults table below
// expects for attributes such as anim and idsensor.
std::string text(const std::vector<t_atom>& atoms)
{
    std::vector<std::string> parts;
    for (const auto& a : atoms)
        parts.push_back(fmt::format("{}", kx::max::atom{a}));
    return fmt::format("{}", fmt::join(parts, " "));
}

// All tests share one host, which loads the external once for the whole suite; each test starts
// from an empty event recorder, so posts() only sees events from that test.
class External : public testing::Test {
protected:
    // Because the host is a function-local static, it is built only on the first call and outlives
    // every test; the external has to be loaded after it exists, because load goes through the
    // host's recorder and registry.
    static void SetUpTestSuite()
    {
        static kxhost::Host host;
        hostPtr = &host;
        kxhost::Host::load(KX_ORIEL_EXTERNAL);
    }
    // Tests that try several values in a loop also clear the recorder inside the loop, so each
    // case is checked against only the posts it produced itself.
    void SetUp() override { hostPtr->recorder().clear(); }

    // Returns the text of each post event at exactly the given level, in recording order, since
    // the last clear; posts at other levels, and events of other kinds, are skipped.
    static std::vector<std::string> posts(kxhost::PostLevel level)
    {
        std::vector<std::string> lines;
        for (const auto& e : hostPtr->recorder().events())
            if (e.kind == kxhost::EventKind::post && e.level == level)
                lines.push_back(e.text);
        return lines;
    }

    // Stays null until SetUpTestSuite runs; every test dereferences it, so it depends on gtest
    // calling the suite setup before any test body.
    static inline kxhost::Host* hostPtr = nullptr;
};

TEST_F(External, SixtyEightAttributesInSixCategories)
{
    // The count is checked first, so that a missing or extra attribute fails here, before the
    // category breakdown below would report it less clearly.
    const auto attributes = hostPtr->attributes("kx.oriel");
    ASSERT_EQ(attributes.size(), 68u);
    std::vector<std::pair<std::string, int>> categories;
    std::vector<std::string> hidden;
    for (const auto& a : attributes) {
        // Categories are counted in runs of consecutive attributes with the same category, so a
        // category that reappeared later in the list would start a second entry and fail the
        // comparison.
        if (categories.empty() || categories.back().first != a.category)
            categories.emplace_back(a.category, 0);
        // Each attribute's order must be its 1-based position within its run: the first Sensor
        // Visual attribute has order 1 and the twelfth has order 12. The six run lengths,
        // 12+27+18+1+7+3, add up to the 68 checked above.
        EXPECT_EQ(a.order, ++categories.back().second) << a.name;
        // Hidden attributes are collected in attribute order, and the expected list is compared in
        // that same order.
        if (!a.visible)
            hidden.push_back(a.name);
    }
    EXPECT_EQ(categories, (std::vector<std::pair<std::string, int>>{{"Sensor Visual", 12},
                                                                    {"Sensor Visual Adjustment", 27},
                                                                    {"Sensor Physical", 18},
                                                                    {"Sensor Registration", 1},
                                                                    {"Sensor Camera Parameters", 7},
                                                                    {"Machine Learning (ml)", 3}}));
    EXPECT_EQ(hidden, (std::vector<std::string>{"depthonlyplayers", "parentpos", "parentquat", "parentscale",
                                                "decodercolor", "flooronbang", "idvantle"}));
}

TEST_F(External, TypesFlagsLabelsAndMenus)
{
    std::map<std::string, kxhost::AttributeInfo> byName;
    // at() throws on any name absent from this map, so an attribute missing from the external
    // fails the test at the row that names it.
    for (auto& a : hostPtr->attributes("kx.oriel"))
        byName[a.name] = a;
    // Type is the host's type name, size is the number of elements (position has 3, quat 4, floor
    // 6), and flags are compared as whole numbers.
    const std::vector<std::tuple<const char*, const char*, long, long>> rows{
        // name, type, size, flags
        {"colormap", "atom", 1, 0x8040000},   {"colormapres", "symbol", 1, 0x8040000},
        {"depthmap", "int32", 1, 0x8040000},  {"depthconf", "float32", 1, 0x8040000},
        {"position", "float64", 3, 0x8040000}, {"quat", "float64", 4, 0x8040000},
        {"floor", "float32", 6, 0x8040002},   {"hardware", "symbol", 1, 0x8040002},
        {"accel", "atom", 1, 0x8040002},      {"parentpos", "atom", 1, 0x8040300},
        {"flooronbang", "atom", 1, 0x8040100}, {"skelmodel", "filepath", 1, 0x8040000},
        {"idsensor", "symbol", 1, 0x8040000}, {"undistortscale", "float64", 1, 0x8040000},
    };
    for (const auto& [name, type, size, flags] : rows) {
        const auto& a = byName.at(name);
        EXPECT_EQ(a.type, type) << name;
        EXPECT_EQ(a.size, size) << name;
        EXPECT_EQ(a.flags, flags) << name;
    }
    EXPECT_EQ(byName.at("depthdelay").label, "delay depth capture relative to color (\xC2\xB5sec)");
    EXPECT_EQ(byName.at("colormap").style, "enum");
    // Joining with spaces hides where one menu item ends and the next begins, so this checks the
    // items' text in order but not how many there are.
    EXPECT_EQ(text(byName.at("colormapres").enumvals),
              "832x480 (WVGA 16:9) 1280x720 (HD 16:9) 1920x1080 (Full HD 16:9) 2560x1440 (QHD 16:9) 3840x2160 (4K UHD 16:9)");
    EXPECT_EQ(text(byName.at("align").enumvals),
              "off: no alignment depth: align to depth camera color: align to color camera");
    EXPECT_EQ(text(byName.at("depthfps").enumvals), "5 10 15 20 25 30 60");
    EXPECT_EQ(text(byName.at("onlyplayers").enumvals),
              "off depth color depth+color ir depth+ir color+ir depth+color+ir pointcloud depth+pointcloud "
              "color+pointcloud depth+color+pointcloud ir+pointcloud depth+ir+pointcloud color+ir+pointcloud "
              "depth+color+ir+pointcloud");
    // skeleton uses enumindex style, while colormap above uses enum; both are checked so that a
    // change of style on either one shows up.
    EXPECT_EQ(byName.at("skeleton").style, "enumindex");
    // The external lies beside the inference runtime: both menus offer the processor that
    // start-up found, which body tracking has published.
    const std::string processor = "cpu: " + kx::utility::cpuInfo().brand;
    // Each compute menu is expected to hold exactly one item, the CPU named by the brand string
    // that cpuInfo() reports.
    EXPECT_EQ(text(byName.at("mlcompute").enumvals), processor);
    EXPECT_EQ(text(byName.at("skelcompute").enumvals), processor);
    // One item per OpenCL device, in the order of the device list, so an index is a position.
    const auto& devices = kx::media::ocl_devices();
    // The sizes are checked first, so the indexing of devices[i] below stays within both lists.
    ASSERT_EQ(byName.at("opencl").enumvals.size(), devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i)
        EXPECT_EQ(fmt::format("{}", kx::max::atom{byName.at("opencl").enumvals[i]}),
                  kx::max::openclMenuItemText(devices[i]));
}

TEST_F(External, NewBoxReportsTheDefaults)
{
    // The gldepth argument adds the pointcloud outlet, whose effect AssistTextsFollowTheOutlets
    // checks; here it only has to leave every default unchanged.
    auto box = hostPtr->newBox("kx.oriel gldepth");
    ASSERT_TRUE(box);
    const std::vector<std::pair<const char*, const char*>> defaults{
        {"colormap", "off"}, {"colormapres", "1920x1080"}, {"colortype", "char"}, {"depthmap", "0"},
        {"depthmapres", "640x400"}, {"type", "long"}, {"irmap", "0"}, {"irtype", "long"}, {"playermap", "0"},
        {"pointcloud", "0"}, {"skeleton", "0"}, {"unique", "0"}, {"align", "off"}, {"anim", ""},
        {"depthdelay", "0"}, {"depthfps", "30"}, {"depthonlyplayers", "0"}, {"depthvis", "50"},
        {"depthconf", "0.215686"}, {"distmeter", "1"}, {"flipx", "0"}, {"irgamma", "1.000000"},
        {"onlyplayers", "0"}, {"orientformat", "1"}, {"posconfidence", "0.500000"},
        {"position", "0.000000 0.000000 0.000000"}, {"quat", "0.000000 0.000000 0.000000 1.000000"},
        {"rotate", "0.000000 0.000000 0.000000 1.000000"}, {"rotatemethod", "off"},
        {"rotatexyz", "0.000000 0.000000 0.000000"}, {"scale", "1.000000 1.000000 1.000000"},
        {"skeletonformat", "osc"}, {"smoothing", "0.500000 0.500000 0.500000 0.050000 0.040000"},
        {"timestamp", "0"}, {"undistort", "0"}, {"undistortscale", "0.000000"},
        {"decodercolor", "auto"}, {"floor", "0.000000 0.000000 0.000000 0.000000 0.000000 0.000000"},
        {"floorout", "0"}, {"hardware", "auto"}, {"idvantle", ""}, {"idsensor", ""}, {"indicator", "1"},
        {"mount", "0"}, {"opencl", "0"}, {"pipeline", "async"}, {"skelcompute", "cpu"},
        {"skelmodel", "movenet_multipose_lightning_1_int32_op15_H160_W256.onnx"}, {"syncdelay", "0"},
        {"syncmode", "off"}, {"transcoder", "auto"}, {"verbose", "0"}, {"whitebalance", "auto"},
        {"colorexposure", "auto"}, {"colorfocus", "auto"}, {"irdot", "0.500000"}, {"irflood", "0.000000"},
        {"monoexposure", "auto"}, {"powerfreq", "0"}, {"mlcompute", "cpu"}, {"mlinput", ""}, {"mlmodel", ""},
    };
    // ASSERT_TRUE stops at the first attribute that returns no value, because dereferencing an
    // empty result would otherwise be undefined.
    for (const auto& [name, value] : defaults) {
        const auto got = box.get(name);
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(text(*got), value) << name;
    }
    // Write-only attributes give back no value at all, which is different from giving back an
    // empty one.
    for (const char* writeOnly : {"parentpos", "parentquat", "parentscale", "flooronbang"})
        EXPECT_FALSE(box.get(writeOnly)) << writeOnly;

    // Two boxes get distinct names, and neither name is empty; both get() results are
    // dereferenced, so name must always be readable.
    auto other = hostPtr->newBox("kx.oriel");
    EXPECT_NE(text(*box.get("name")), text(*other.get("name")));
    EXPECT_NE(text(*box.get("name")), "");
}

// Each item of an inference menu, sent back whole, chooses its provider and device.
TEST_F(External, InferenceMenuItemsChooseTheirDevice)
{
    auto box = hostPtr->newBox("kx.oriel");
    const auto attributes = hostPtr->attributes("kx.oriel");
    for (const char* name : {"skelcompute", "mlcompute"}) {
        const auto found = std::find_if(attributes.begin(), attributes.end(), [&](const auto& a) { return a.name == name; });
        ASSERT_NE(found, attributes.end()) << name;
        ASSERT_FALSE(found->enumvals.empty()) << name;
        for (const auto& item : found->enumvals) {
            const std::string shown = fmt::format("{}", kx::max::atom{item});
            // The item is quoted so that it reaches the attribute as one symbol with its spaces
            // kept, just as a menu selection would send it.
            EXPECT_EQ(box.setText(name, "\"" + shown + "\""), 0) << name << ' ' << shown;
            // The stored value reads back split at ": " into two atoms: an item "cpu: X" reads
            // back as "cpu X". ASSERT_NE makes sure the separator exists before substr uses its
            // position.
            const auto split = shown.find(": ");
            ASSERT_NE(split, std::string::npos) << shown;
            EXPECT_EQ(text(*box.get(name)), shown.substr(0, split) + " " + shown.substr(split + 2)) << name;
        }
    }
}

TEST_F(External, AssistTextsFollowTheOutlets)
{
    auto withCloud = hostPtr->newBox("kx.oriel gldepth");
    auto without = hostPtr->newBox("kx.oriel");
    // The skeleton and message texts vary by box and index; withCloud's outlet 5 is the message
    // outlet, while without, the same text moves to index 4.
    EXPECT_EQ(withCloud.assist(1, 3), "(message) bang, open, depthtoskel, etc.");
    const std::vector<std::string> cloudTexts{"(matrix) depthmap", "(matrix) colormap", "(matrix) irmap",
                                              "(matrix) playermap", "(matrix) pointcloud",
                                              "(message) skeleton joints, accelerometer, floor, etc.",
                                              "(message) dumpout"};
    // With gldepth there are seven outlet texts, indices 0 to 6, and index 7 has none; without it
    // the pointcloud text is gone, so the skeleton text and dumpout each move down by one, and
    // index 6 has none.
    for (long i = 0; i < 7; ++i)
        EXPECT_EQ(withCloud.assist(2, i), cloudTexts[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(withCloud.assist(2, 7), std::nullopt);
    EXPECT_EQ(without.assist(2, 4), "(message) skeleton joints, accelerometer, floor, etc.");
    EXPECT_EQ(without.assist(2, 5), "(message) dumpout");
    EXPECT_EQ(without.assist(2, 6), std::nullopt);
}

TEST_F(External, MenusTakePositionsOrKeysAndRefuseWhatIsNotOffered)
{
    auto box = hostPtr->newBox("kx.oriel");
    struct Case {
        const char* attribute;
        const char* value;
        // c.stored is tested through its first character, so an empty string selects the refusal
        // branch.
        const char* stored; // empty: refused
        const char* error;
    };
    const std::vector<Case> cases{
        {"colormap", "RGB", "rgb", ""},
        {"colormap", "3", "uyvy", ""},
        {"colormap", "\"rgba: red green blue alpha, for OpenGL\"", "rgba", ""},
        {"colormap", "argb_disabled", "", "Invalid colormap pixel format"},
        {"colormap", "2", "", "Invalid colormap pixel format"},
        {"colormap", "9", "", "Invalid colormap pixel format"},
        {"align", "Depth", "depth", ""},
        {"align", "colorcpu", "", "Invalid or unsupported align"},
        {"align", "3", "", "Invalid or unsupported align"},
        {"rotatemethod", "gravity", "gravity", ""},
        {"rotatemethod", "elevation", "", "Invalid or unsupported rotatemethod"},
        {"rotatemethod", "1", "", "Invalid or unsupported rotatemethod"},
        {"skeletonformat", "MAX", "max", ""},
        {"skeletonformat", "0", "osc", ""},
        {"skeletonformat", "json", "", "Invalid @skeletonformat: takes osc (0) or max (1)"},
        {"skeletonformat", "5", "", "Invalid @skeletonformat: takes osc (0) or max (1)"},
        {"transcoder", "intelmedia", "intelmedia", ""},
        {"transcoder", "gpu", "", "Invalid or unsupported transcoder"},
    };
    // The same box is kept across cases, so a case that is accepted changes the starting value for
    // the case after it; refusals are compared against whatever that value is.
    for (const auto& c : cases) {
        hostPtr->recorder().clear();
        const auto before = text(*box.get(c.attribute));
        const t_max_err result = box.setText(c.attribute, c.value);
        const auto after = text(*box.get(c.attribute));
        // Accepted inputs show three forms: a key matched without regard to case (RGB stores rgb),
        // a menu position (3 stores uyvy), or the whole quoted menu text, which stores only its
        // key.
        if (*c.stored) {
            EXPECT_EQ(result, 0) << c.attribute << ' ' << c.value;
            EXPECT_EQ(after, c.stored) << c.attribute << ' ' << c.value;
        } else {
            // A refusal must return an error code, leave the stored value as it was, and post
            // exactly one error with the case's message.
            EXPECT_NE(result, 0) << c.attribute << ' ' << c.value;
            EXPECT_EQ(after, before) << c.attribute << ' ' << c.value;
            EXPECT_EQ(posts(kxhost::PostLevel::error), std::vector<std::string>{c.error}) << c.attribute << ' ' << c.value;
        }
    }
}

TEST_F(External, ResolutionsTakeSizesMenuTextsAndTheLegacyIndex)
{
    auto box = hostPtr->newBox("kx.oriel");
    // Sizes are accepted as quoted menu text, with X or * as the separator, and are always stored
    // in the lower-case WIDTHxHEIGHT form.
    EXPECT_EQ(box.setText("depthmapres", "\"1280x800 (HD 16:10)\""), 0);
    EXPECT_EQ(text(*box.get("depthmapres")), "1280x800");
    EXPECT_EQ(box.setText("colormapres", "1280X720"), 0);
    EXPECT_EQ(text(*box.get("colormapres")), "1280x720");
    EXPECT_EQ(box.setText("colormapres", "3840*2160"), 0);
    EXPECT_EQ(text(*box.get("colormapres")), "3840x2160");
    EXPECT_EQ(box.setText("depthmapres", "1280*720"), 0);
    EXPECT_EQ(text(*box.get("depthmapres")), "1280x720");
    EXPECT_EQ(box.setText("depthmapres", "\"640x400 (VGA 16:10)\""), 0);
    EXPECT_EQ(text(*box.get("depthmapres")), "640x400");
    // This puts back 1280x800, so the final check at the end of the test proves that none of the
    // refusals below changed it.
    EXPECT_EQ(box.setText("depthmapres", "\"1280x800 (HD 16:10)\""), 0);

    // colormapres still accepts the old index: 5 stores 1920x1080 and posts one warning, whose
    // text ends in a newline.
    EXPECT_EQ(box.setText("colormapres", "5"), 0);
    EXPECT_EQ(text(*box.get("colormapres")), "1920x1080");
    EXPECT_EQ(posts(kxhost::PostLevel::warn),
              std::vector<std::string>{"Resolution by index number is deprecated; use WIDTHxHEIGHT\n"});

    // A quoted value arrives as a symbol and is echoed verbatim, while the same digits unquoted
    // arrive as a float, so the message names the attribute and prints the number with six
    // decimals (640.400 becomes 640.400000).
    const std::vector<std::pair<const char*, const char*>> refusals{
        {"\"640.400\"", "Invalid resolution 640.400"},
        {"640.400", "Invalid resolution @depthmapres 640.400000"},
        {"640x", "Invalid resolution 640x"},
        {"640.5x400", "Invalid resolution 640.5x400"},
        {"99999999999x1", "Invalid resolution 99999999999x1"},
        {"5", "Invalid resolution 5"},
        {"640.5", "Invalid resolution @depthmapres 640.500000"},
    };
    // The same "5" that colormapres took as an index is refused for depthmapres.
    for (const auto& [value, message] : refusals) {
        hostPtr->recorder().clear();
        EXPECT_NE(box.setText("depthmapres", value), 0) << value;
        EXPECT_EQ(posts(kxhost::PostLevel::error), std::vector<std::string>{message}) << value;
    }
    EXPECT_EQ(text(*box.get("depthmapres")), "1280x800");
}

TEST_F(External, ReadOnlyAttributesRefuseThePatch)
{
    auto box = hostPtr->newBox("kx.oriel");
    // Both read-only attributes must refuse the patch, and hardware keeps its default value of
    // auto afterwards.
    EXPECT_NE(box.setText("hardware", "oak-d"), 0);
    EXPECT_NE(box.setText("accel", "1 2 3"), 0);
    EXPECT_EQ(text(*box.get("hardware")), "auto");
}

// Bad values as a patch author sends them: each is clamped as a number before it becomes an
// integer, or refused with a message, and a refusal changes nothing.
TEST_F(External, NumbersAreClampedBeforeConversionAndNotANumberIsRefused)
{
    struct Case {
        const char* attribute;
        const char* value;
        const char* stored; // empty: refused, the value before stays
        const char* error;  // the one error posted; null: not checked (the host may refuse first)
    };
    // Out-of-range numbers are clamped: whitebalance 1e10 stores the upper bound 12000 and -1e300
    // stores the lower bound 1000, while colorexposure 1e20 alone stores 5000000 auto, with the
    // second element kept at auto.
    const std::vector<Case> cases{
        {"whitebalance", "1e10", "12000", ""},
        {"whitebalance", "-1e300", "1000", ""},
        {"whitebalance", "nan(1)", "", "Invalid @whitebalance: not a number"},
        {"colorexposure", "1e20", "5000000 auto", ""},
        {"colorexposure", "100 1e20", "100 1600", ""},
        {"colorexposure", "-1e20 -1e20", "1 100", ""},
        {"colorexposure", "nan(1)", "", "Invalid @colorexposure: not a number"},
        {"monoexposure", "100 nan(1)", "", "Invalid @monoexposure: not a number"},
        {"colorfocus", "1e300", "1.000000", ""},
        {"colorfocus", "nan(1)", "", "Invalid @colorfocus: not a number"},
        {"smoothing", "foo", "", "Invalid @smoothing: not a number"},
        {"smoothing", "nan(1)", "", "Invalid @smoothing: not a number"},
        {"smoothing", "0.2 foo 1 2 3", "", "Invalid @smoothing: not a number"},
        {"smoothing", "0.2 0.3 nan(1) 1 1", "", "Invalid @smoothing: not a number"},
        // An index beyond 32 bits saturates instead of wrapping onto a device it never named.
        {"opencl", "4294967296", "", "OpenCL device not available; choose another device"},
        {"opencl", "-1e300", "", "OpenCL device not available; choose another device"},
        {"opencl", "nan(1)", "", "Invalid @opencl: not a number"},
        {"flipx", "nan(1)", "", "Invalid @flipx: not a number"}, // not read as 0 (off)
    };
    for (const auto& c : cases) {
        // A fresh box for each case makes before the default value, so no case depends on the
        // cases before it.
        auto box = hostPtr->newBox("kx.oriel");
        hostPtr->recorder().clear();
        const auto before = text(*box.get(c.attribute));
        const t_max_err result = box.setText(c.attribute, c.value);
        const auto after = text(*box.get(c.attribute));
        if (*c.stored) {
            EXPECT_EQ(result, 0) << c.attribute << ' ' << c.value;
            EXPECT_EQ(after, c.stored) << c.attribute << ' ' << c.value;
            // Clamping is silent: an accepted but clamped value posts no error.
            EXPECT_TRUE(posts(kxhost::PostLevel::error).empty()) << c.attribute << ' ' << c.value;
            continue;
        }
        EXPECT_NE(result, 0) << c.attribute << ' ' << c.value;
        EXPECT_EQ(after, before) << c.attribute << ' ' << c.value;
        // When c.error is null, a host-level refusal may post a different message or none, so only
        // the return code and the unchanged value are checked.
        if (c.error) {
            EXPECT_EQ(posts(kxhost::PostLevel::error), std::vector<std::string>{c.error}) << c.attribute << ' ' << c.value;
        }
    }
}

// A size text of any length is parsed without deep recursion: a desktop host's main thread
// has a stack of 1 MB, which a few thousand characters used to exhaust. The refusal repeats
// the text cut to 256 characters.
TEST_F(External, ResolutionTextsOfAnyLengthAreAnsweredAndKeepTheValue)
{
    // Fifty thousand digits is far more than the length at which a recursive parser would run out
    // of stack on a host thread.
    const std::string digits(50000, '1');
    const std::string description(50000, 'a');
    auto box = hostPtr->newBox("kx.oriel");
    EXPECT_NE(box.setText("depthmapres", digits + "x400"), 0);
    // The echoed text keeps the first 256 characters of the input and then adds "...".
    const std::string echoed = "Invalid resolution " + std::string(256, '1') + "...";
    EXPECT_EQ(posts(kxhost::PostLevel::error), std::vector<std::string>{echoed});
    EXPECT_EQ(text(*box.get("depthmapres")), "640x400");

    hostPtr->recorder().clear();
    // A valid size followed by a long description is accepted, and only the size is stored.
    EXPECT_EQ(box.setText("colormapres", "\"1280x720 " + description + "\""), 0) << "a menu text with a long description";
    EXPECT_EQ(text(*box.get("colormapres")), "1280x720");
    // 640x400 is not among the colormapres sizes, so this is refused despite the long description,
    // and 1280x720 stays.
    EXPECT_NE(box.setText("colormapres", "\"640x400 " + description + "\""), 0);
    EXPECT_EQ(text(*box.get("colormapres")), "1280x720");

    hostPtr->recorder().clear();
    // A bad size given as a box argument posts the same cut-down error, but the box is still
    // created, with the default size.
    auto made = hostPtr->newBox("kx.oriel @depthmapres " + digits + "x1");
    ASSERT_TRUE(made) << "a bad box argument leaves the box";
    EXPECT_EQ(posts(kxhost::PostLevel::error), std::vector<std::string>{echoed});
    EXPECT_EQ(text(*made.get("depthmapres")), "640x400");
}

// Values a patch may send that no range holds: each attribute keeps inside its own, by its
// type; what is no number is refused rather than read as 0.
TEST_F(External, RangedAttributesStoreNoValueOutsideTheirRange)
{
    auto box = hostPtr->newBox("kx.oriel");
    // Each row gives the value sent, the expected return code (-1 for a refusal), and the stored
    // text that must follow, whether the value was accepted or refused.
    const std::vector<std::tuple<const char*, const char*, t_max_err, const char*>> cases{
        {"depthfps", "fast", -1, "30"},                // a symbol against 5..60
        {"depthfps", "1e300", 0, "60"},                // beyond every integer
        {"depthconf", "nan(1)", -1, "0.215686"},       // no NaN in 0..1
        {"posconfidence", "0", 0, "0.050000"},         // a long against a float's bounds
        {"undistortscale", "-1e300", 0, "-1.000000"},
        {"undistortscale", "-1e999", 0, "-1.000000"},  // an infinity is a number
    };
    // The same box carries over from row to row, so each row's stored value becomes the next row's
    // starting point; a refused value leaves the previous value in place.
    for (const auto& [attribute, sent, result, stored] : cases) {
        hostPtr->recorder().clear();
        EXPECT_EQ(box.setText(attribute, sent), result) << attribute << " " << sent;
        EXPECT_EQ(text(*box.get(attribute)), stored) << attribute << " " << sent;
        // A not-a-number error is expected only when the result is non-zero; a clamped value must
        // post nothing, as with posconfidence 0, which stores the lower bound of 0.05, and with
        // depthfps 1e300, which stores 60.
        const std::vector<std::string> refusal{"Invalid @" + std::string(attribute) + ": not a number"};
        // -1e999 is read as negative infinity, which counts as a number and is clamped to -1 like
        // -1e300, instead of being refused.
        EXPECT_EQ(posts(kxhost::PostLevel::error), result == 0 ? std::vector<std::string>{} : refusal)
            << attribute << " " << sent;
    }
}

} // namespace
