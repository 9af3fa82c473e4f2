// Attribute sets as nonsense typed into a patch: each input is a sequence of sets, each an
// attribute of kx.oriel's own list and up to four atoms of any type (longs at the extremes,
// NaN, infinities and huge floats, empty, long and garbage symbols, and the attribute's own
// menu entries), sent as a patch or as code sends them. One box stays closed; the other is
// open on a simulated camera in step mode, and a tick is delivered and banged after each set
// it gets. Nothing may crash, hang or leak; every attribute then reports finite numbers, and
// every message posted speaks the object's words.
#include "external/MaxDepthSensor.h"
#include "max/Symbols.h"
#include "platform/max/AtomText.h"
#include "platform/max/Host.h"
#include "platform/max/Threads.h"
#include "sensor/DepthaiEnvironment.h"
#include "sensor/DeviceProbe.h"
#include "sensor/HardwareProfile.h"
#include "support/TempFolder.h"
#include "tests/support/BoxObject.h"
#include "utility/UserFiles.h"

#include "daisim/daisim.hpp"

#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string cameraId = "0000000000000000A1";
// Sets per input: enough to reach combinations, few enough that an input stays short.
constexpr int maxSets = 16;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "attribute sets: %s\n", what.c_str());
    std::abort();
}

MaxDepthSensor& sensor(const kxhost::Box& box)
{
    return kx::test::objectIn<MaxDepthSensor>(box);
}

// The camera's profile file, as the first open of a camera that answers its probe leaves
// it, probed once on a camera of the same preset in real time.
void writeProfile(const std::string& preset)
{
    daisim::DeviceSpec probed;
    probed.mxid = "00000000000000F0F0";
    probed.name = "1.4";
    probed.preset = preset;
    probed.mode = daisim::Mode::RealTime;
    daisim::registry().add(probed);
    const kx::Sensor::HardwareProfile profile = kx::Sensor::probeDevice(probed.mxid);
    daisim::registry().remove(probed.mxid);
    const kx::Sensor::HardwareDatabase database{kx::Sensor::hardwareSchema,
                                                kx::Sensor::hardwareVersion,
                                                {{profile.token, profile}}};
    kx::utility::writeFile(kx::utility::localAppDataPath(cameraId + ".json"), nlohmann::json(database).dump());
}

// The host, the class and the two boxes, made at the first input and kept for the run.
class Patch {
public:
    Patch()
    {
        ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        ::setenv("XDG_CACHE_HOME", home_.path().c_str(), 1); // a model's compiled copy too
        kx::max::initializeHostSymbols();
        kx::Sensor::initDepthaiEnvironment();
        if (!MaxDepthSensor::setupClasses("kx.oriel", &MaxDepthSensor::defineClass))
            fail("the class was not registered");
        // The digest of each matrix reads all its bytes without keeping them.
        host_.recorder().setMatrixCopy(kxhost::MatrixCopy::digest);
        daisim::registry().clear();
        writeProfile("oakdpro");
        daisim::DeviceSpec spec;
        spec.mxid = cameraId;
        spec.name = "1.3";
        spec.preset = "oakdpro";
        spec.mode = daisim::Mode::Step;
        camera_ = daisim::registry().add(spec);
        attributes_ = host_.attributes("kx.oriel");
        if (attributes_.empty())
            fail("kx.oriel lists no attributes");
        // The host's own statics (the registry of named objects among them) are made by now,
        // before this object is complete, so that they outlive the boxes freed at exit.
        (void)host_.findJitter("");
        if (!sensor(openBox()).isOpen())
            fail("the box did not open");
        tickAndBang(false);
    }

    const std::vector<kxhost::AttributeInfo>& attributes() const { return attributes_; }
    kxhost::Host& host() { return host_; }

    // The open box, opened again when a set closed it.
    kxhost::Box& openBox()
    {
        if (!open_) {
            open_ = host_.newBox("kx.oriel @depthmap 1 @colormap rgb @colormapres 832x480 @irmap 1 @pointcloud 1");
            if (!open_)
                fail("the box to open was not made");
            sensor(open_).oak.startupWatchPeriod = 30ms;
        }
        if (!sensor(open_).isOpen())
            open_.sendText("open");
        return open_;
    }

    // One delivered tick, then a bang from the main thread or the scheduler's.
    void tickAndBang(bool fromScheduler)
    {
        if (camera_->isOpen()) {
            camera_->step(1);
            camera_->drain();
        }
        if (!fromScheduler) {
            open_.send("bang");
            return;
        }
        std::jthread scheduler([this] {
            kxhost::ThreadNameScope name("scheduler");
            open_.send("bang");
        });
    }

private:
    kx::test::TempFolder home_;
    kxhost::Host host_;
    std::optional<daisim::DeviceHandle> camera_;
    std::vector<kxhost::AttributeInfo> attributes_;
    kxhost::Box open_;
};

Patch& patch()
{
    static Patch instance;
    return instance;
}

using kxhost::floatAtom;
using kxhost::longAtom;

// Words of a library's internals, which no message to a user should hold.
constexpr std::string_view internals[] = {"std::", "basic_string", "_M_", "bad_alloc", "bad_optional",
                                          "unknown exception", "kxhost: "};

// A patch's text, with any of those words the fuzzer learnt from the check below broken up:
// a refusal that echoes the patch's own text shows nothing of the program.
t_atom symbolAtom(std::string text)
{
    for (std::string_view internal : internals)
        for (auto at = text.find(internal); at != std::string::npos; at = text.find(internal, at))
            text[at] = '#';
    return kxhost::symbolAtom(text);
}

t_atom randomAtom(FuzzedDataProvider& in, const kxhost::AttributeInfo& info)
{
    using longs = std::numeric_limits<t_atom_long>;
    using ints = std::numeric_limits<std::int32_t>;
    using doubles = std::numeric_limits<double>;
    switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0: {
        const t_atom_long extremes[] = {0, 1, -1, 2, 255, 256, 65535, 65536, ints::min(), ints::max(),
                                        static_cast<t_atom_long>(ints::max()) + 1, longs::min(), longs::max()};
        return longAtom(extremes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(extremes) - 1)]);
    }
    case 1:
        return longAtom(in.ConsumeIntegral<t_atom_long>());
    case 2: {
        const double extremes[] = {doubles::quiet_NaN(), -doubles::quiet_NaN(), doubles::infinity(),
                                   -doubles::infinity(), doubles::max(), doubles::lowest(), doubles::denorm_min(),
                                   -0.0, 0.5, 1e20, -1e20, 3.5e38, 9.3e18, -9.3e18};
        return floatAtom(extremes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(extremes) - 1)]);
    }
    case 3:
        return floatAtom(in.ConsumeFloatingPoint<double>());
    case 4: {
        // A bound of the attribute's clip, or just past it.
        const double bound = in.ConsumeBool() ? info.clipMin.value_or(0) : info.clipMax.value_or(1);
        const double nudge = in.PickValueInArray({0.0, 0.5, -0.5, 1.0, -1.0, 1e-9});
        if (in.ConsumeBool())
            return floatAtom(bound + nudge);
        // Clamped as a double first: a float32 clip reaches 3.4e38.
        const double whole = std::clamp(std::trunc(bound), -9.2e18, 9.2e18);
        return longAtom(static_cast<t_atom_long>(whole));
    }
    case 5: {
        // An entry of the attribute's menu, as it is or as a symbol of its text.
        if (info.enumvals.empty())
            return symbolAtom(std::string(in.ConsumeIntegralInRange(0, 2) * 5000, 'k'));
        const t_atom& entry = info.enumvals[in.ConsumeIntegralInRange<std::size_t>(0, info.enumvals.size() - 1)];
        if (entry.a_type == A_SYM || in.ConsumeBool())
            return entry;
        char text[64];
        if (entry.a_type == A_LONG)
            std::snprintf(text, sizeof text, "%lld", static_cast<long long>(entry.a_w.w_long));
        else
            std::snprintf(text, sizeof text, "%g", entry.a_type == A_FLOAT ? entry.a_w.w_float : 0.0);
        return symbolAtom(text);
    }
    default:
        return symbolAtom(in.ConsumeRandomLengthString(48));
    }
}

// A message a user can act on: words of the object, not a library's internals.
void requireClear(const std::string& line)
{
    for (std::string_view internal : internals)
        if (line.find(internal) != std::string::npos)
            fail("a message shows the program's inside: " + line.substr(0, 300));
}

// Every attribute reads back, and no number it reports is NaN or infinite.
void requireFiniteValues(const kxhost::Box& box, const std::vector<kxhost::AttributeInfo>& attributes)
{
    for (const auto& info : attributes) {
        const auto value = box.get(info.name);
        if (!value)
            continue;
        for (const t_atom& a : *value)
            if (a.a_type == A_FLOAT && !std::isfinite(a.a_w.w_float))
                fail("@" + info.name + " reports a number that is not finite");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    Patch& p = patch();
    kxhost::Box closed = p.host().newBox("kx.oriel");
    if (!closed)
        fail("the closed box was not made");
    kxhost::Box& open = p.openBox();
    p.host().recorder().clear();

    for (int set = 0; set < maxSets && in.remaining_bytes() > 0; ++set) {
        const bool onOpen = in.ConsumeBool();
        const bool fromCode = in.ConsumeBool();
        const auto& info = p.attributes()[in.ConsumeIntegralInRange<std::size_t>(0, p.attributes().size() - 1)];
        std::vector<t_atom> atoms(in.ConsumeIntegralInRange(0, 4));
        for (t_atom& a : atoms)
            a = randomAtom(in, info);

        kxhost::Box& box = onOpen ? open : closed;
        if (fromCode)
            object_attr_setvalueof(box.object(), gensym(info.name.c_str()), static_cast<long>(atoms.size()),
                                   atoms.data());
        else
            box.set(info.name, atoms);
        p.host().runDeferred();
        if (onOpen)
            p.tickAndBang(in.ConsumeBool());
    }
    p.host().runDeferred();

    requireFiniteValues(closed, p.attributes());
    requireFiniteValues(open, p.attributes());
    for (const auto& e : p.host().recorder().events())
        if (e.kind == kxhost::EventKind::post &&
            (e.level == kxhost::PostLevel::error || e.level == kxhost::PostLevel::warn))
            requireClear(e.text);
    closed.free();
    p.host().runDeferred();
    p.host().recorder().clear();
    return 0;
}
