// The "Sensor Visual Adjustment" attributes, how the outputs are aligned, filtered, placed
// and smoothed, and their handlers.
#include "external/AttributeRecords.h"
#include "external/AttributeValues.h"
#include "external/ExternalSymbols.h"
#include "max/MenuAtoms.h"
#include "pipeline/FrameStages.h"
#include "sensor/MenuTables.h"
#include "sensor/UndistortMaps.h"
#include "utility/IgnoringCase.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

using kx::max::Atoms;

namespace kx::attributes {
namespace {

// The rates offered in the @depthfps menu; setDepthFps refuses any other value, such as 12, with a
// runtime_error.
constexpr std::array<int, 7> depthFpsMenu{5, 10, 15, 20, 25, 30, 60};

// The outputs @onlyplayers restricts to the players, each by its bit of the setting; a
// patch names them by these words.
struct PlayerStream {
    std::string_view name;
    // One flag bit of the onlyPlayers setting; the bits of several named streams are OR-ed
    // together.
    std::int32_t bit;
};
constexpr std::array<PlayerStream, 4> playerStreams{{{"depth", Sensor::OnlyPlayers::depth},
                                                     {"color", Sensor::OnlyPlayers::color},
                                                     {"ir", Sensor::OnlyPlayers::ir},
                                                     {"pointcloud", Sensor::OnlyPlayers::pointcloud}}};
constexpr std::string_view noPlayerStream = "off";
// Every stream's bit OR-ed together: this is the top of the menu loop and the upper clamp in
// playersOf.
constexpr std::int32_t allPlayerStreams = [] {
    std::int32_t all = 0;
    for (const auto& stream : playerStreams)
        all |= stream.bit;
    return all;
}();

// The menu of @onlyplayers, by value: "off", then the words of each value's streams joined
// by "+" ("depth+color" for 3).
std::vector<atom> onlyPlayersMenu()
{
    std::vector<atom> items{atom{noPlayerStream}};
    // Each value from 1 up to allPlayerStreams gets one entry, pushed in order after "off", so the
    // entry at position v describes value v, as the enumindex style expects.
    for (std::int32_t bits = 1; bits <= allPlayerStreams; ++bits) {
        std::string item;
        for (const auto& stream : playerStreams)
            if ((bits & stream.bit) != 0)
                item += (item.empty() ? "" : "+") + std::string{stream.name};
        items.emplace_back(std::string_view{item});
    }
    return items;
}

} // namespace

std::vector<Attribute> sensorVisualAdjustment()
{
    // Each entry pairs a name and label with a binding of getter and setter. @depthonlyplayers and
    // @onlyplayers bind the same onlyPlayers setting, and @timestamp is given no setter here.
    return {
        attribute("align", "align data to depth or color camera",
                  Binding::custom(report<&S::getAlign>, own<&S::setAlign>).refusedWhen(sensorOpen),
                  {style("enum"), enumvals(max::menuItems(Sensor::alignTable))}),
        attribute("anim", "parent jit.anim.node name", member(&S::anim, own<&S::setAnim>)),
        attribute("depthdelay", "delay depth capture relative to color (\xC2\xB5sec)",
                  setting(&ObjectSettings::depthDelay, own<&S::setDepthDelay>).takingNumbers(-1000000, 1000000)),
        attribute("depthfps", "depth+color camera frames per second",
                  setting(&DriverSettings::depthFps, own<&S::setDepthFps>).takingNumbers(5, 60),
                  {style("enum"), enumvals(depthFpsMenu)}),
        attribute("depthonlyplayers", "deprecated; use @onlyplayers",
                  setting(&TrackingSettings::onlyPlayers, own<&S::setDepthOnlyPlayers>), {invisible()}),
        attribute("depthvis", "depth visibility threshold (mm)",
                  setting(&DriverSettings::depthVisibility, own<&S::setDepthVisibility>).takingNumbers(0, 8000)),
        attribute("depthconf", "depth confidence [0.0..1.0] requirement",
                  setting(&DriverSettings::depthConfidence, own<&S::setDepthConfidence>).takingNumbers(0, 1)),
        attribute("distmeter", "distance measured in meters (mm=false)",
                  member(&S::distMeter, own<&S::setDistMeter>).takingNumbers(0, 1),
                  {style("onoff")}),
        attribute("flipx", "flip/negate X values",
                  Binding::custom(report<&S::getFlipX>, own<&S::setFlipX>).takingNumbers(0, 1),
                  {style("onoff")}),
        attribute("irgamma", "infrared gamma factor",
                  setting(&PipelineSettings::irGamma, own<&S::setIrGamma>)
                      .takingNumbers(static_cast<double>(FLT_MIN), static_cast<double>(FLT_MAX))),
        attribute("onlyplayers", "filter source by players",
                  setting(&TrackingSettings::onlyPlayers, own<&S::setOnlyPlayers>),
                  {style("enumindex"), enumvals(onlyPlayersMenu())}),
        attribute("orientformat", "skeleton orientation format",
                  setting(&ObjectSettings::orientFormat, own<&S::setOrientFormat>),
                  {style("enumindex"), enumvals({"quaternion hierarchical", "quaternion absolute", "matrix hierarchical",
                                                 "matrix absolute"})}),
        attribute("parentpos", "parent anim position inherited",
                  Binding::custom(&max::writeOnlyGetter, own<&S::setParentPos>), {invisible()}, systemOnlyFlags),
        attribute("parentquat", "parent anim quat inherited",
                  Binding::custom(&max::writeOnlyGetter, own<&S::setParentQuat>), {invisible()}, systemOnlyFlags),
        attribute("parentscale", "parent anim scale inherited",
                  Binding::custom(&max::writeOnlyGetter, own<&S::setParentScale>), {invisible()}, systemOnlyFlags),
        attribute("posconfidence", "joints, body, face confidence [0.0..1.0] requirement",
                  member(&S::posConfidence, own<&S::setPosConfidence>).takingNumbers(static_cast<double>(0.05f), 1)),
        attribute("position", "position/translate of sensor from origin (xyz)",
                  setting(&ObjectSettings::position, own<&S::setPosition>).takingNumbers()),
        attribute("quat", "quaternion (ijkw)", setting(&ObjectSettings::quat, own<&S::setQuat>).takingNumbers()),
        attribute("rotate", "rotate angle+axis (axyz)",
                  setting(&ObjectSettings::rotate, own<&S::setRotate>).takingNumbers()),
        attribute("rotatemethod", "rotate physical compensation",
                  setting(&DriverSettings::rotateMethod, own<&S::setRotateMethod>)
                      .withGetter(report<&S::getRotateMethod>)
                      .refusedWhen(sensorOpen),
                  {style("enum"), enumvals(max::menuItems(Sensor::rotateMethodTable))}),
        attribute("rotatexyz", "rotatexyz euler angles (order of rotation is yzx)",
                  setting(&ObjectSettings::rotateXyz, own<&S::setRotateXyz>).takingNumbers()),
        attribute("scale", "scale (xyz)", setting(&ObjectSettings::scale, own<&S::setScale>).takingNumbers()),
        attribute("skeletonformat", "skeleton message format",
                  setting(&ObjectSettings::skeletonFormat, own<&S::setSkeletonFormat>)
                      .withGetter(report<&S::getSkeletonFormat>),
                  {style("enum"), enumvals(max::menuItems(Sensor::skeletonFormatTable))}),
        attribute("smoothing", "smoothing 1-param (0.0-1.0), or 5-param Holt",
                  Binding::custom(report<&S::getSmoothing>, own<&S::setSmoothing>).takingNumbers()),
        attribute("timestamp", "timestamp output", setting(&ObjectSettings::timestamp).takingNumbers(0, 1),
                  {style("onoff")}),
        attribute("undistort", "undistort all map images",
                  setting(&DriverSettings::undistort, own<&S::setUndistort>).takingNumbers(0, 1),
                  {style("onoff")}),
        attribute("undistortscale", "undistort scale factor",
                  setting(&DriverSettings::undistortScale, own<&S::setUndistortScale>).takingNumbers(-1, 1)),
    };
}

} // namespace kx::attributes

using namespace kx::attributes;

t_max_err MaxDepthSensor::setAlign(Atoms args)
{
    // The table entry is resolved before the store runs.
    const auto& entry = lookUp(kx::Sensor::alignTable, args, "Invalid or unsupported align");
    const StoreResult result = storeWhileClosed("align", [&] {
        // Returning false for an unchanged value leaves result.stored false, which skips the
        // transform and MOP updates below.
        if (entry.value == settings.driver.align)
            return false;
        settings.driver.align = entry.value;
        // The need for projection is recomputed right after the new align value is stored, inside
        // the same store.
        updateNeedsProjection();
        return true;
    });
    if (result.stored) {
        updateTransform();
        updateMOPAttributes();
    }
    return result;
}

std::vector<kx::max::atom> MaxDepthSensor::getAlign() const
{
    // Reports the table key whose value matches the stored align.
    return keyOf(kx::Sensor::alignTable, settings.driver.align);
}

t_max_err MaxDepthSensor::setFlipX(Atoms args)
{
    // Any nonzero integer means flip.
    const bool flip = integerOf(args[0], "flipx") != 0;
    // An unchanged flip returns before any maps are rebuilt.
    if (flip == settings.driver.flipX.load())
        return 0;
    {
        // Open builds the maps from the stored flip: no open between these two.
        const auto held = kx::sharedUnlessHeld(lock);
        // The maps are rebuilt from the new flip while the stored one is still old;
        // rebuildUndistortMapsIfOn does nothing when @undistort is off.
        rebuildUndistortMapsIfOn(settings.driver.undistortScale, flip);
        settings.driver.flipX.store(flip);
    }
    // Projection and transform are recomputed after the lock scope ends, once the new flip is
    // stored.
    updateNeedsProjection();
    updateTransform();
    return 0;
}

std::vector<kx::max::atom> MaxDepthSensor::getFlipX() const
{
    return {kx::max::atom{settings.driver.flipX.load() ? 1 : 0}};
}

t_max_err MaxDepthSensor::setUndistort(Atoms args)
{
    const std::int32_t on = flagOf(args[0], "undistort");
    if (on == settings.driver.undistort)
        return 0;
    // Turning undistort on while a pointcloud is on and align is not off only warns; the value is
    // still taken.
    if (on != 0 && settings.pipeline.pointcloud != 0 &&
        settings.driver.align != static_cast<std::int32_t>(kx::Sensor::AlignData::off)) {
        consoleWarning << "Pointcloud aligns to other matrices only when @undistort=off";
        consoleWarning.flush();
    }
    {
        // Open reads the stored value to build its maps: no open between these two.
        const auto held = kx::sharedUnlessHeld(lock);
        // Maps are built only when turning on, from the stored scale, flip and align; turning off
        // only clears the flag.
        if (on != 0)
            kx::Sensor::rebuildUndistortMaps(oak.calibration, oak.cache, settings.driver.undistortScale,
                                             settings.driver.flipX.load(), static_cast<kx::Sensor::AlignData>(settings.driver.align));
        settings.driver.undistort = on;
    }
    // The pipeline is refreshed after the lock scope, with the new flag already stored.
    refreshPipeline();
    return 0;
}

t_max_err MaxDepthSensor::setUndistortScale(Atoms args)
{
    // Clamped first, so 1.5 is stored as 1.0 and -3 as -1.0; a result equal to the stored scale
    // returns without a rebuild.
    const double scale = clampTo(numberOf(args[0], "undistortscale"), -1.0, 1.0);
    if (scale == settings.driver.undistortScale)
        return 0;
    // Held to the end of the function, covering both the rebuild and the store.
    const auto held = kx::sharedUnlessHeld(lock);
    rebuildUndistortMapsIfOn(scale, settings.driver.flipX.load());
    settings.driver.undistortScale = scale;
    return 0;
}

void MaxDepthSensor::rebuildUndistortMapsIfOn(double scale, bool flip)
{
    // Builds from the scale and flip it is given rather than the stored ones, because callers pass
    // the new value before storing it.
    if (settings.driver.undistort != 0)
        kx::Sensor::rebuildUndistortMaps(oak.calibration, oak.cache, scale, flip,
                                         static_cast<kx::Sensor::AlignData>(settings.driver.align));
}

t_max_err MaxDepthSensor::setDepthDelay(Atoms args)
{
    // integerIn applies the range -1000000..1000000 to the atom, and changeWhileClosed stores the
    // result.
    return changeWhileClosed("depthdelay", settings.object.depthDelay,
                             integerIn(args[0], "depthdelay", -1000000, 1000000));
}

t_max_err MaxDepthSensor::setDepthFps(Atoms args)
{
    const std::int64_t fps = integerOf(args[0], "depthfps");
    // An unchanged rate returns before the menu check; a new one must be in depthFpsMenu, so 30
    // passes on and 12 throws.
    if (fps == settings.driver.depthFps)
        return 0;
    if (!offers(depthFpsMenu, fps))
        throw std::runtime_error("Invalid or unsupported depthfps");
    return changeWhileClosed("depthfps", settings.driver.depthFps, static_cast<std::int32_t>(fps));
}

// The stereo settings act at once on a started device; a send that fails is posted, and the
// value stays stored for the next start.
t_max_err MaxDepthSensor::setDepthVisibility(Atoms args)
{
    // integerIn bounds the millimetres to 0..2000; the lambda is how changeStereo sends the new
    // value to the device.
    return changeStereo(settings.driver.depthVisibility, integerIn(args[0], "depthvis", 0, 2000),
                      [this](std::int32_t millimetres) { oak.setDepthVisibility(millimetres); });
}

t_max_err MaxDepthSensor::setDepthConfidence(Atoms args)
{
    // The confidence is clamped to 0..1 as a float before changeStereo sees it.
    return changeStereo(settings.driver.depthConfidence, clampTo(numberOf(args[0], "depthconf"), 0.0f, 1.0f),
                      [this](float confidence) { oak.setDepthConfidence(confidence); });
}

t_max_err MaxDepthSensor::setIrGamma(Atoms args)
{
    const float gamma = fullRange<float>(numberOf(args[0], "irgamma"));
    // Zero is refused before anything is stored.
    if (gamma == 0.0f)
        return refuse("irgamma", "Gamma 0 has no inverse");
    settings.pipeline.irGamma = gamma;
    // The inverse is computed in double and then narrowed: gamma 2.0 stores 0.5, while gamma 1.0
    // stores 0 rather than 1.
    settings.pipeline.irGammaInverse.store(gamma == 1.0f ? 0.0f : fullRange<float>(1.0 / static_cast<double>(gamma)));
    return 0;
}

namespace {

// A number clamped to low..high, or the value a symbol's words give; a symbol naming none of
// them is no number, and refused as any other atom that is none.
std::int32_t numberOrWords(const kx::max::atom& a, std::string_view attribute, std::int32_t low, std::int32_t high,
                           std::optional<std::int32_t> (*words)(std::string_view))
{
    // A symbol that words can read wins and is returned unclamped; any other atom falls through to
    // numberOf, and its number is clamped to low..high.
    if (t_symbol* s = symbolOf(a))
        if (const auto named = words(s->s_name))
            return *named;
    return clampTo(numberOf(a, attribute), low, high);
}

// "off", or the streams a text names (its menu entries read "depth+color").
std::optional<std::int32_t> playersNamed(std::string_view text)
{
    using kx::utility::containsIgnoringCase;
    std::int32_t streams = 0;
    // These are substring tests that ignore case, so "Depth+IR" sets the depth and ir bits, in any
    // order and with any separator.
    for (const auto& stream : playerStreams)
        if (containsIgnoringCase(text, stream.name))
            streams |= stream.bit;
    // Text naming no stream counts only if it is exactly "off", ignoring case, which gives 0;
    // anything else is nullopt and falls back to numberOf.
    if (streams == 0 && !(text.size() == noPlayerStream.size() && containsIgnoringCase(text, noPlayerStream)))
        return std::nullopt;
    return streams;
}

// The words of its menu entries ("quaternion hierarchical", "matrix absolute"): "mat" adds 2,
// "abs" adds 1.
std::optional<std::int32_t> orientationNamed(std::string_view text)
{
    using kx::utility::containsIgnoringCase;
    const bool matrix = containsIgnoringCase(text, "mat");
    const bool absolute = containsIgnoringCase(text, "abs");
    // Text with none of the four words is no name. Otherwise "matrix absolute" gives 3,
    // "quaternion hierarchical" 0 and "absolute" alone 1, matching the order of the @orientformat
    // menu.
    if (!matrix && !absolute && !containsIgnoringCase(text, "quat") && !containsIgnoringCase(text, "hier"))
        return std::nullopt;
    return (matrix ? 2 : 0) + (absolute ? 1 : 0);
}

std::int32_t playersOf(const kx::max::atom& a, std::string_view attribute)
{
    // Numbers are clamped to 0..allPlayerStreams, so -2 becomes 0.
    return numberOrWords(a, attribute, 0, allPlayerStreams, &playersNamed);
}

} // namespace

t_max_err MaxDepthSensor::setOnlyPlayers(Atoms args)
{
    const std::int32_t players = playersOf(args[0], "onlyplayers");
    // Stored before the check below, so the value is kept even when the filter is ignored.
    settings.tracking.onlyPlayers.store(players);
    bool ignored = false;
    {
        const auto held = kx::sharedUnlessHeld(lock);
        // Checked under the lock: the filter counts as ignored only on an open sensor, for a
        // nonzero value, while @playermap is off.
        ignored = isOpen() && players != 0 && settings.driver.playermap == 0;
    }
    if (ignored) {
        consoleWarning << "@onlyplayers requires @playermap; filter ignored";
        consoleWarning.flush();
    }
    refreshPipeline();
    return 0;
}

// A value that is none is refused under the name the patch used.
t_max_err MaxDepthSensor::setDepthOnlyPlayers(Atoms args)
{
    playersOf(args[0], "depthonlyplayers");
    return forwardDeprecated("depthonlyplayers", kx::symbols::onlyplayers, args);
}

t_max_err MaxDepthSensor::setOrientFormat(Atoms args)
{
    // Numbers are clamped to 0..3, the positions of the four menu entries; words go through
    // orientationNamed.
    settings.object.orientFormat = numberOrWords(args[0], "orientformat", 0, 3, &orientationNamed);
    return 0;
}

t_max_err MaxDepthSensor::setPosConfidence(Atoms args)
{
    // Out-of-range values are pulled in, so 0 is stored as 0.05 and 2 as 1.0.
    const float confidence = clampTo(numberOf(args[0], "posconfidence"), 0.05f, 1.0f);
    posConfidence.store(confidence);
    return 0;
}

t_max_err MaxDepthSensor::setRotateMethod(Atoms args)
{
    const auto& entry = lookUp(kx::Sensor::rotateMethodTable, args, "Invalid or unsupported rotatemethod");
    // The entry's value is stored; getRotateMethod maps it back to its key.
    return storeWhileClosed("rotatemethod", [&] { settings.driver.rotateMethod = entry.value; });
}

std::vector<kx::max::atom> MaxDepthSensor::getRotateMethod() const
{
    return keyOf(kx::Sensor::rotateMethodTable, settings.driver.rotateMethod);
}

// The table's own failures would name its internals ("invalid vector subscript"): the
// refusal names the choices instead.
t_max_err MaxDepthSensor::setSkeletonFormat(Atoms args)
{
    // Built once, on the first call; being static, its c_str stays valid for every later lookUp.
    static const std::string failure =
        "Invalid @skeletonformat: takes " + choicesOf(kx::Sensor::skeletonFormatTable);
    settings.object.skeletonFormat = lookUp(kx::Sensor::skeletonFormatTable, args, failure.c_str()).value;
    return 0;
}

std::vector<kx::max::atom> MaxDepthSensor::getSkeletonFormat() const
{
    return keyOf(kx::Sensor::skeletonFormatTable, settings.object.skeletonFormat);
}

t_max_err MaxDepthSensor::setSmoothing(Atoms args)
{
    // Any count other than 1 or 5, including 0, is refused before any value is read.
    if (args.size() != 1 && args.size() != 5)
        return refuse("smoothing", "Takes 1 or 5 values");
    constexpr float largest = std::numeric_limits<float>::max();
    const auto value = [&](std::size_t i, float low, float high) {
        return clampTo(numberOf(args[i], "smoothing"), low, high);
    };
    // The NaN correction marks the one-value form.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Slots 0 and 1 are clamped to 0..1, slots 2 and 4 to 0..float max, and slot 3 to
    // 0.0001..float max; "smoothing 0.5" stores {0.5, NaN, NaN, NaN, NaN}.
    const std::array<float, 5> values =
        args.size() == 1 ? std::array<float, 5>{value(0, 0.0f, 1.0f), nan, nan, nan, nan}
                         : std::array<float, 5>{value(0, 0.0f, 1.0f), value(1, 0.0f, 1.0f), value(2, 0.0f, largest),
                                                value(3, 0.0001f, largest), value(4, 0.0f, largest)};
    // Relaxed stores are enough here because the release store below orders them before
    // filterReset.
    for (std::size_t i = 0; i < values.size(); ++i)
        settings.tracking.smoothing[i].store(values[i], std::memory_order_relaxed);
    // Publishes the values: the body-tracking model renews its joint filters with them.
    settings.tracking.filterReset.store(0, std::memory_order_release);
    return 0;
}

std::vector<kx::max::atom> MaxDepthSensor::getSmoothing() const
{
    // A NaN in slot 1 marks the one-value form, so only slot 0 is reported; otherwise all five
    // values are.
    if (std::isnan(settings.tracking.smoothing[1].load()))
        return {kx::max::atom{static_cast<double>(settings.tracking.smoothing[0].load())}};
    std::vector<kx::max::atom> values;
    for (const auto& v : settings.tracking.smoothing)
        values.emplace_back(static_cast<double>(v.load()));
    return values;
}
