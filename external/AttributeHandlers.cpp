// The handlers of the attributes whose values are menus, atoms or aliases.
#include "external/ExternalSymbols.h"
#include "external/MaxDepthSensor.h"
#include "max/MenuTables.h"
#include "sensor/SensorTypes.h"
#include "utility/RuntimeLibraries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

using Atom = kx::max::atom;
using kx::max::Atoms;

namespace {

constexpr std::string_view menuSeparator = ":";

// Looks the first atom's value up in a menu table, so args must hold at least one atom. A
// std::out_of_range from the table becomes a std::runtime_error carrying `failure`, which is the
// message the patch sees.
template <class Table>
const typename Table::value_type& lookUp(const Table& table, Atoms args, const char* failure)
{
    try {
        return table.at(args[0].toVariant(), menuSeparator);
    } catch (const std::out_of_range&) {
        throw std::runtime_error(failure);
    }
}

// Upper bound first, so NaN passes through unchanged.
template <class V>
V clamp(V value, V low, V high)
{
    // For example, clamp(7000000, 1, 5000000) gives 5000000 and clamp(-3, 1, 5000000) gives 1.
    if (value > high)
        return high;
    if (value < low)
        return low;
    return value;
}

// True only for the symbol "auto". Symbols are interned, so comparing the pointers compares the
// text.
bool isAuto(const Atom& a)
{
    return a.type() == A_SYM && atom_getsym(&a.raw()) == kx::symbols::auto_;
}

bool isNumber(const Atom& a)
{
    return a.type() == A_LONG || a.type() == A_FLOAT;
}

// Reports a stored menu position as that entry's key. The position is not checked here, so it must
// be one the table holds.
std::vector<Atom> keyOf(auto const& table, std::int32_t position)
{
    return {Atom{std::string_view{table[static_cast<std::size_t>(position)].key}}};
}

// Exposure time and ISO: "auto", or numbers clamped to the camera's ranges.
t_max_err setExposure(Atoms args, std::optional<std::int64_t>& exposure, std::optional<std::int32_t>& iso)
{
    // Both values are parsed into locals and stored only at the end. A second atom that is refused
    // (-1) therefore leaves the previous exposure and ISO in place.
    std::optional<std::int64_t> time;
    std::optional<std::int32_t> sensitivity;
    if (!isAuto(args[0])) {
        if (!isNumber(args[0]))
            return -1;
        // The float is truncated before it is clamped: 0.4 becomes 0 and then 1, and 9e6 becomes
        // 5000000.
        time = clamp<std::int64_t>(static_cast<std::int64_t>(atom_getfloat(&args[0].raw())), 1, 5000000);
    }
    // With a single atom, `sensitivity` stays empty, so setting a time also returns ISO to
    // automatic.
    if (args.size() > 1 && !isAuto(args[1])) {
        if (!isNumber(args[1]))
            return -1;
        sensitivity = clamp<std::int32_t>(static_cast<std::int32_t>(atom_getfloat(&args[1].raw())), 100, 1600);
    }
    exposure = time;
    iso = sensitivity;
    return 0;
}

std::vector<Atom> exposureAtoms(const std::optional<std::int64_t>& exposure, const std::optional<std::int32_t>& iso)
{
    // Both automatic reports the single word "auto". Otherwise two atoms are reported: exposure
    // 2000 with automatic ISO reports "2000 auto".
    if (!exposure && !iso)
        return {Atom{kx::symbols::auto_}};
    std::vector<Atom> values{exposure ? Atom{*exposure} : Atom{kx::symbols::auto_}};
    values.push_back(iso ? Atom{static_cast<std::int64_t>(*iso)} : Atom{kx::symbols::auto_});
    return values;
}

// Until inference providers are discovered, the menu holds "cpu" with the runtime and
// "disabled" without it.
std::vector<std::string_view> inferenceChoices(bool runtimePresent)
{
    if (runtimePresent)
        return {"cpu"};
    return {"disabled"};
}

std::string_view chooseInference(Atoms args, bool runtimePresent, const char* failure)
{
    // Only a symbol can name a choice, and the match ignores case, so "CPU" yields "cpu". Without
    // the runtime, "cpu" is refused with `failure`. The returned view refers to a string literal,
    // not to the atom's text, so it stays valid once stored.
    if (args[0].type() != A_SYM)
        throw std::runtime_error(failure);
    const std::string_view key = atom_getsym(&args[0].raw())->s_name;
    for (auto choice : inferenceChoices(runtimePresent))
        if (kx::max::equalIgnoringCase(choice, key))
            return choice;
    throw std::runtime_error(failure);
}

} // namespace

void MaxDepthSensor::touch()
{
    // Recomputes whether frames need projecting. It is needed for a colour map aligned to depth,
    // an IR map aligned to colour, a point cloud, or a floor output. The setters here call it
    // after they store a changed value.
    const auto align = static_cast<kx::Sensor::AlignData>(settings.align);
    settings.needsProjection = (align == kx::Sensor::AlignData::depth && settings.colormap != 0) ||
                               (align == kx::Sensor::AlignData::color && settings.irmap != 0) ||
                               settings.pointcloud != 0 || settings.floorOut != 0;
}

t_max_err MaxDepthSensor::setColormap(Atoms args)
{
    // The colour format takes effect when the sensor opens, so it is refused while open.
    // refuseWhileOpen handles the refusal, and -1 tells the host that nothing was set.
    if (isOpen()) {
        refuseWhileOpen("colormap");
        return -1;
    }
    const auto& entry = lookUp(kx::Sensor::colorFormatTable, args, "Invalid colormap pixel format");
    // An unchanged value returns before the colortype check, so re-sending the current format
    // never fails here.
    if (entry.value == settings.colormap)
        return 0;
    // uyvy is accepted only while @colortype is char. The message names the attribute to change
    // first.
    if (entry.fourcc == kx::media::fourcc::uyvy && colorType != _sym_char)
        throw std::runtime_error("`@colormap uyvy` requires `@colortype char`");
    settings.colormap = entry.value;
    touch();
    return 0;
}

std::vector<Atom> MaxDepthSensor::getColormap() const
{
    return keyOf(kx::Sensor::colorFormatTable, settings.colormap);
}

t_max_err MaxDepthSensor::setAlign(Atoms args)
{
    if (isOpen()) {
        refuseWhileOpen("align");
        return -1;
    }
    const auto& entry = lookUp(kx::Sensor::alignTable, args, "Invalid or unsupported align");
    const std::int32_t value = entry.value;
    // An unchanged alignment returns early and skips touch.
    if (value == settings.align)
        return 0;
    settings.align = value;
    touch();
    return 0;
}

std::vector<Atom> MaxDepthSensor::getAlign() const
{
    return keyOf(kx::Sensor::alignTable, settings.align);
}

t_max_err MaxDepthSensor::setRotateMethod(Atoms args)
{
    if (isOpen()) {
        refuseWhileOpen("rotatemethod");
        return -1;
    }
    // Stored without a check for an unchanged value and without touch, since needsProjection does
    // not read the rotate method.
    const auto& entry = lookUp(kx::Sensor::rotateMethodTable, args, "Invalid or unsupported rotatemethod");
    settings.rotateMethod = entry.value;
    return 0;
}

std::vector<Atom> MaxDepthSensor::getRotateMethod() const
{
    return keyOf(kx::Sensor::rotateMethodTable, settings.rotateMethod);
}

t_max_err MaxDepthSensor::setSkeletonFormat(Atoms args)
{
    // The table's own lookup failures are the messages here.
    settings.skeletonFormat = kx::Sensor::skeletonFormatTable.at(args[0].toVariant(), menuSeparator).value;
    return 0;
}

std::vector<Atom> MaxDepthSensor::getSkeletonFormat() const
{
    return keyOf(kx::Sensor::skeletonFormatTable, settings.skeletonFormat);
}

t_max_err MaxDepthSensor::setTranscoder(Atoms args)
{
    // A symbol whose text equals the stored transcoder returns before the open check. Repeating
    // the current value is therefore not refused while the sensor is open.
    if (args[0].type() == A_SYM && atom_getsym(&args[0].raw())->s_name == settings.transcoder)
        return 0;
    if (isOpen()) {
        refuseWhileOpen("transcoder");
        return -1;
    }
    const auto& entry = lookUp(kx::Sensor::transcoderTable, args, "Invalid or unsupported transcoder");
    // Both the key and the table's value are kept. getTranscoder reports the key.
    settings.transcoder = entry.key;
    settings.transcoderChoice = entry.value;
    return 0;
}

std::vector<Atom> MaxDepthSensor::getTranscoder() const
{
    return {Atom{settings.transcoder}};
}

namespace {

// A size text, or the deprecated index of a table row; stored as width "x" height.
template <std::size_t N>
t_symbol* chooseResolution(MaxDepthSensor& self, const std::array<kx::Resolution, N>& table,
                           kx::Resolution (*parse)(std::string_view), const char* attribute, Atoms args)
{
    const Atom& value = args[0];
    // A symbol goes through `parse`, whose exceptions propagate. What is stored is the parsed
    // size's own text, not the text that was sent.
    if (value.type() == A_SYM)
        return gensym(parse(atom_getsym(&value.raw())->s_name).sizeText().c_str());
    // A long is matched against each row's legacy index, and a negative index never matches. Each
    // match warns on the console, then stores that row's size text.
    if (value.type() == A_LONG) {
        const t_atom_long index = atom_getlong(&value.raw());
        for (const auto& row : table)
            if (index >= 0 && row.legacyIndex == index) {
                self.consoleWarning << "Resolution by index number is deprecated; use WIDTHxHEIGHT";
                self.consoleWarning.flush();
                return gensym(row.sizeText().c_str());
            }
        // An index with no row, or an atom of any other type, raises std::invalid_argument.
        throw std::invalid_argument(fmt::format("Invalid resolution {}{}{}", "", "", index));
    }
    throw std::invalid_argument(fmt::format("Invalid resolution {}{}{}", attribute, " ", value));
}

} // namespace

t_max_err MaxDepthSensor::setDepthmapRes(Atoms args)
{
    if (isOpen()) {
        refuseWhileOpen("depthmapres");
        return -1;
    }
    depthmapRes = chooseResolution(*this, kx::depthResolutions, &kx::parseDepthResolution, "@depthmapres", args);
    return 0;
}

t_max_err MaxDepthSensor::setColormapRes(Atoms args)
{
    if (isOpen()) {
        refuseWhileOpen("colormapres");
        return -1;
    }
    colormapRes = chooseResolution(*this, kx::colorResolutions, &kx::parseColorResolution, "@colormapres", args);
    return 0;
}

t_max_err MaxDepthSensor::setFlipX(Atoms args)
{
    // flipX is read and written with atomic load and store. An unchanged value returns before
    // touch.
    const bool flip = atom_getlong(&args[0].raw()) != 0;
    if (flip == settings.flipX.load())
        return 0;
    settings.flipX.store(flip);
    touch();
    return 0;
}

std::vector<Atom> MaxDepthSensor::getFlipX() const
{
    return {Atom{settings.flipX.load() ? 1 : 0}};
}

t_max_err MaxDepthSensor::setSmoothing(Atoms args)
{
    constexpr float largest = std::numeric_limits<float>::max();
    const auto value = [&](std::size_t i) { return static_cast<float>(atom_getfloat(&args[i].raw())); };
    if (args.size() == 1) {
        // The NaN correction marks the one-value form.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        settings.smoothing = {clamp(value(0), 0.0f, 1.0f), nan, nan, nan, nan};
        return 0;
    }
    // Any count other than one or five atoms is refused.
    if (args.size() != 5)
        return -1;
    // The fourth value has a floor of 0.0001 so it stays above zero. For example, 1.5 -2 3 0 4
    // becomes 1 0 3 0.0001 4.
    settings.smoothing = {clamp(value(0), 0.0f, 1.0f), clamp(value(1), 0.0f, 1.0f), clamp(value(2), 0.0f, largest),
                          clamp(value(3), 0.0001f, largest), clamp(value(4), 0.0f, largest)};
    return 0;
}

std::vector<Atom> MaxDepthSensor::getSmoothing() const
{
    // NaN in the second slot marks the one-value form, so only the first value is reported.
    if (std::isnan(settings.smoothing[1]))
        return {Atom{static_cast<double>(settings.smoothing[0])}};
    std::vector<Atom> values;
    for (float v : settings.smoothing)
        values.emplace_back(static_cast<double>(v));
    return values;
}

std::vector<Atom> MaxDepthSensor::getAccel() const
{
    // No gravity has been measured until the accelerometer runs.
    return {Atom{0.0}, Atom{0.0}, Atom{0.0}};
}

t_max_err MaxDepthSensor::setWhiteBalance(Atoms args)
{
    // "auto" clears the value. A number is truncated, then clamped to 1000..12000, so 500 stores
    // 1000. Any other atom is refused with -1.
    if (isAuto(args[0])) {
        settings.whiteBalance.reset();
        return 0;
    }
    if (!isNumber(args[0]))
        return -1;
    settings.whiteBalance = clamp<std::int32_t>(static_cast<std::int32_t>(atom_getfloat(&args[0].raw())), 1000, 12000);
    return 0;
}

std::vector<Atom> MaxDepthSensor::getWhiteBalance() const
{
    if (!settings.whiteBalance)
        return {Atom{kx::symbols::auto_}};
    return {Atom{static_cast<std::int64_t>(*settings.whiteBalance)}};
}

t_max_err MaxDepthSensor::setColorExposure(Atoms args)
{
    return setExposure(args, settings.colorExposure, settings.colorIso);
}

std::vector<Atom> MaxDepthSensor::getColorExposure() const
{
    return exposureAtoms(settings.colorExposure, settings.colorIso);
}

t_max_err MaxDepthSensor::setMonoExposure(Atoms args)
{
    return setExposure(args, settings.monoExposure, settings.monoIso);
}

std::vector<Atom> MaxDepthSensor::getMonoExposure() const
{
    return exposureAtoms(settings.monoExposure, settings.monoIso);
}

t_max_err MaxDepthSensor::setColorFocus(Atoms args)
{
    if (isAuto(args[0])) {
        settings.colorFocus.reset();
        return 0;
    }
    if (!isNumber(args[0]))
        return -1;
    // The focus is clamped as a float, so 1.7 stores 1 and -0.2 stores 0.
    settings.colorFocus = clamp(static_cast<float>(atom_getfloat(&args[0].raw())), 0.0f, 1.0f);
    return 0;
}

std::vector<Atom> MaxDepthSensor::getColorFocus() const
{
    if (!settings.colorFocus)
        return {Atom{kx::symbols::auto_}};
    return {Atom{static_cast<double>(*settings.colorFocus)}};
}

t_max_err MaxDepthSensor::setOpenCL(Atoms args)
{
    if (isOpen()) {
        refuseWhileOpen("opencl");
        return -1;
    }
    // Any number is read with atom_getlong, so a float is truncated to the device index it stores.
    if (isNumber(args[0])) {
        openclDevice = static_cast<std::int32_t>(atom_getlong(&args[0].raw()));
        return 0;
    }
    // A symbol that containsIgnoringCase matches against "off" stores 0. Any other atom raises.
    if (args[0].type() == A_SYM && kx::max::containsIgnoringCase("off", atom_getsym(&args[0].raw())->s_name)) {
        openclDevice = 0;
        return 0;
    }
    throw std::runtime_error("OpenCL device not available; choose another device");
}

std::vector<Atom> MaxDepthSensor::getOpenCL() const
{
    return {Atom{static_cast<std::int64_t>(openclDevice)}};
}

namespace {

// The twin handlers of the body-tracking and machine-learning devices.
t_max_err setCompute(MaxDepthSensor& self, Atoms args, const char* attribute, bool runtimePresent,
                     std::string_view& stored)
{
    // The type check comes before the open check. A non-symbol is therefore an error even while
    // open, and a symbol while open is refused with -1.
    const std::string failure = fmt::format("Invalid @{}", attribute);
    if (args[0].type() != A_SYM)
        throw std::runtime_error(failure);
    if (self.isOpen()) {
        self.refuseWhileOpen(attribute);
        return -1;
    }
    stored = chooseInference(args, runtimePresent, failure.c_str());
    return 0;
}

std::vector<Atom> computeAtoms(std::string_view provider, std::string_view device)
{
    // The provider comes first, followed by the device only when one is set: "cpu" alone, or "cpu"
    // and a device name.
    std::vector<Atom> values{Atom{provider}};
    if (!device.empty())
        values.emplace_back(device);
    return values;
}

} // namespace

t_max_err MaxDepthSensor::setSkelCompute(Atoms args)
{
    return setCompute(*this, args, "skelcompute", kx::hasBodyTrackingRuntime, settings.skelCompute);
}

std::vector<Atom> MaxDepthSensor::getSkelCompute() const
{
    return computeAtoms(settings.skelCompute, settings.skelDevice);
}

t_max_err MaxDepthSensor::setMlCompute(Atoms args)
{
    return setCompute(*this, args, "mlcompute", kx::hasMachineLearningRuntime, settings.mlCompute);
}

std::vector<Atom> MaxDepthSensor::getMlCompute() const
{
    return computeAtoms(settings.mlCompute, settings.mlDevice);
}

t_max_err MaxDepthSensor::setMlInput(Atoms args)
{
    if (isOpen()) {
        refuseWhileOpen("mlinput");
        return -1;
    }
    // Only a first atom of exactly "color" is accepted, and then the whole list is stored, later
    // atoms included.
    if (args[0].type() != A_SYM || std::string_view{atom_getsym(&args[0].raw())->s_name} != "color")
        throw std::runtime_error("Invalid @mlinput");
    kx::max::assign(settings.mlInput, args);
    return 0;
}

std::vector<Atom> MaxDepthSensor::getMlInput() const
{
    std::vector<Atom> values;
    for (const auto& value : settings.mlInput) {
        // Each stored alternative becomes its own kind of atom. An object is wrapped in a raw
        // t_atom, and anything else reports a default-constructed atom.
        if (const auto* i = std::get_if<std::int64_t>(&value))
            values.emplace_back(*i);
        else if (const auto* f = std::get_if<double>(&value))
            values.emplace_back(*f);
        else if (const auto* s = std::get_if<std::string_view>(&value))
            values.emplace_back(*s);
        else if (const auto* o = std::get_if<t_object*>(&value)) {
            t_atom a{};
            atom_setobj(&a, *o);
            values.emplace_back(a);
        } else
            values.emplace_back();
    }
    return values;
}

t_max_err MaxDepthSensor::setParentPose(Atoms)
{
    // The parent animation node's pose arrives here; it is mirrored once the pose is composed.
    return 0;
}

t_max_err MaxDepthSensor::setFloorOut(Atoms)
{
    if (isOpen()) {
        refuseWhileOpen("floorout");
        return -1;
    }
    throw std::runtime_error("floor feature not yet implemented");
}

t_max_err MaxDepthSensor::setFloorOnBang(Atoms args)
{
    consoleWarning << "flooronbang is deprecated; use floorout";
    consoleWarning.flush();
    const t_atom_long value = atom_getlong(&args[0].raw());
    // 1 always passes through to @floorout, and 0 does so only while floorout is 1; other values
    // just warn. The value goes through the box's attribute setter, so @floorout's own handler and
    // its refusals apply.
    if (value == 1 || (value == 0 && settings.floorOut == 1)) {
        t_atom a{};
        atom_setlong(&a, value);
        object_attr_setvalueof(boxObject(), kx::symbols::floorout, 1, &a);
    }
    return 0;
}

namespace {

// Deprecated aliases warn every time, then set the attribute that replaced them.
t_max_err forward(MaxDepthSensor& self, const char* alias, t_symbol* target, Atoms args)
{
    self.consoleWarning << alias << " is deprecated; use " << target->s_name;
    self.consoleWarning.flush();
    // The atoms are copied into a contiguous array of raw t_atom, because object_attr_setvalueof
    // takes a count and a pointer. Its error code becomes the alias's result.
    std::vector<t_atom> copy;
    for (const auto& a : args)
        copy.push_back(a.raw());
    return object_attr_setvalueof(self.boxObject(), target, static_cast<long>(copy.size()), copy.data());
}

} // namespace

t_max_err MaxDepthSensor::setDepthOnlyPlayers(Atoms args)
{
    return forward(*this, "depthonlyplayers", kx::symbols::onlyplayers, args);
}

t_max_err MaxDepthSensor::setIdVantle(Atoms args)
{
    return forward(*this, "idvantle", kx::symbols::idsensor, args);
}
