// The "Sensor Visual" attributes, the outputs and their formats, and their handlers.
#include "external/AttributeRecords.h"
#include "external/AttributeValues.h"
#include "max/MenuAtoms.h"
#include "sensor/ColorFormat.h"
#include "sensor/MenuTables.h"
#include "utility/RuntimeLibraries.h"

#include <fmt/format.h>

#include <array>
#include <stdexcept>
#include <string>

using kx::max::Atoms;

namespace kx::attributes {
namespace {

// The matrix types of the outputs, as the host names them.
constexpr std::array<std::string_view, 3> depthTypeMenu{"long", "float32", "float64"};
// The colortype menu: setColorType refuses any symbol outside it, and a uyvy colormap narrows it
// further to char alone.
constexpr std::array<std::string_view, 2> colorTypeMenu{"char", "float32"};
constexpr std::array<std::string_view, 4> irTypeMenu{"char", "long", "float32", "float64"};

// Builds an enum menu from a resolution table, one symbol atom per row in table order, so a
// three-row table gives a three-entry menu of its rows' menu texts.
template <std::size_t N>
std::vector<atom> resolutionMenu(const std::array<Resolution, N>& table)
{
    std::vector<atom> items;
    for (const auto& row : table)
        items.emplace_back(std::string_view{row.menuText()});
    return items;
}

} // namespace

// The colormap, colormapres and depthmapres records are refused while the sensor is open. The
// takingNumbers bounds match each menu's size: pointcloud takes 0 to 2 for its three entries, and
// depthmap takes 0 or 1.
std::vector<Attribute> sensorVisual()
{
    return {
        attribute("colormap", "colormap pixel format",
                  Binding::custom(report<&S::getColormap>, own<&S::setColormap>).refusedWhen(sensorOpen),
                  {basic(), style("enum"), enumvals(max::menuItems(Sensor::colorFormatTable))}),
        attribute("colormapres", "colormap resolution",
                  member(&S::colormapRes, own<&S::setColormapRes>).refusedWhen(sensorOpen),
                  {style("enum"), enumvals(resolutionMenu(colorResolutions))}),
        attribute("colortype", "colormap matrix type", member(&S::colorType, own<&S::setColorType>),
                  {style("enum"), enumvals(colorTypeMenu)}),
        attribute("depthmap", "depthmap output",
                  setting(&DriverSettings::depthmap, own<&S::setDepthmap>).takingNumbers(0, 1),
                  {basic(), style("onoff")}),
        attribute("depthmapres", "depthmap resolution",
                  member(&S::depthmapRes, own<&S::setDepthmapRes>).refusedWhen(sensorOpen),
                  {style("enum"), enumvals(resolutionMenu(depthResolutions))}),
        attribute("type", "depthmap matrix type", member(&S::depthType, own<&S::setDepthType>),
                  {style("enum"), enumvals(depthTypeMenu)}),
        attribute("irmap", "infrared output", setting(&DriverSettings::irmap, own<&S::setIrmap>).takingNumbers(0, 1),
                  {style("enumindex"), enumvals({"off", "on"})}),
        attribute("irtype", "infrared matrix type", member(&S::irType, own<&S::setIrType>),
                  {style("enum"), enumvals(irTypeMenu)}),
        attribute("playermap", "playermap output",
                  setting(&DriverSettings::playermap, own<&S::setPlayermap>).takingNumbers(0, 1),
                  {style("onoff")}),
        attribute("pointcloud", "pointcloud output",
                  setting(&PipelineSettings::pointcloud, own<&S::setPointcloud>).takingNumbers(0, 2),
                  {style("enumindex"), enumvals({"off", "xyz", "xyzw"})}),
        attribute("skeleton", "skeleton output",
                  setting(&DriverSettings::skeleton, own<&S::setSkeleton>).takingNumbers(0, 2),
                  {basic(), style("enumindex"), enumvals({"off", "joints", "joints + orientation"})}),
        attribute("unique", "unique/new output only", member(&S::unique).takingNumbers(0, 1), {style("onoff")}),
    };
}

} // namespace kx::attributes

using namespace kx::attributes;

namespace {

// uyvy pictures are bytes; no other colour type holds them.
void requireCharForUyvy(bool uyvy, t_symbol* colorType)
{
    // Pointer comparison is enough because gensym returns one symbol per name.
    if (uyvy && colorType != _sym_char)
        throw std::runtime_error("`@colormap uyvy` requires `@colortype char`");
}

// Maps a colormap value through the format table to its fourcc, so the check follows the table
// rather than a fixed value.
bool isUyvy(std::int32_t colormap) { return kx::Sensor::colorFourCC(colormap) == kx::media::fourcc::uyvy; }

} // namespace

t_max_err MaxDepthSensor::setColormap(Atoms args)
{
    // An unknown format throws here, before anything is stored.
    const auto& entry = lookUp(kx::Sensor::colorFormatTable, args, "Invalid colormap pixel format");
    const StoreResult result = storeWhileClosed("colormap", [&] {
        // Returning false marks a repeated value, so the MOP rebuild below is skipped.
        if (entry.value == settings.driver.colormap)
            return false;
        // The uyvy check runs before the assignment, so a refused colormap leaves the old one in
        // place.
        requireCharForUyvy(entry.fourcc == kx::media::fourcc::uyvy, colorType.load());
        settings.driver.colormap = entry.value;
        updateNeedsProjection();
        return true;
    });
    // As in changeOutput, the rebuild runs only after storeWhileClosed has returned, and only when
    // a value was stored.
    if (result.stored)
        updateMOPAttributes();
    return result;
}

// The rebuild takes the object lock exclusively: after the store has let it go.
t_max_err MaxDepthSensor::changeOutput(std::string_view attribute, std::int32_t& field, std::int32_t value, bool rebuild)
{
    // Setting the current value returns 0 without calling storeWhileClosed, so it never fails.
    if (value == field)
        return 0;
    // A nonzero answer means the store was refused; the setter then returns -1 and skips the
    // rebuild.
    if (storeWhileClosed(attribute, [&] {
            field = value;
            updateNeedsProjection();
        }) != 0)
        return -1;
    // Among the callers here, only setSkeleton passes false.
    if (rebuild)
        updateMOPAttributes();
    return 0;
}

template <class Check>
t_max_err MaxDepthSensor::changeOutputType(std::string_view attribute, std::atomic<t_symbol*>& field, Atoms args,
                                           std::span<const std::string_view> offered, Check check)
{
    // Only the first atom is read; any further atoms are ignored.
    t_symbol* type = symbolOf(args[0]);
    if (type == field.load())
        return 0;
    // The refusal lists the menu joined by ", ", for example "Takes char, float32" for colortype.
    if (!positionIn(offered, type))
        return refuse(attribute, "Takes " + listed(offered, ", "));
    // The check may throw, and because it runs before the store, the field keeps its old type.
    check(type);
    // The type fields are atomics written directly, not through storeWhileClosed.
    field.store(type);
    updateMOPAttributes();
    return 0;
}

t_max_err MaxDepthSensor::setDepthmap(Atoms args)
{
    // flagOf reduces the atom to 0 or 1 before the comparison in changeOutput.
    return changeOutput("depthmap", settings.driver.depthmap, flagOf(args[0], "depthmap"));
}

t_max_err MaxDepthSensor::setIrmap(Atoms args)
{
    return changeOutput("irmap", settings.driver.irmap, integerIn(args[0], "irmap", 0, 1));
}

// Without the body-tracking runtime no player can be found: a change is refused silently.
t_max_err MaxDepthSensor::setPlayermap(Atoms args)
{
    const std::int32_t value = flagOf(args[0], "playermap");
    // Only an actual change is refused; resending the current value reaches changeOutput, which
    // returns 0.
    if (value != settings.driver.playermap && !kx::hasBodyTrackingRuntime)
        return -1;
    return changeOutput("playermap", settings.driver.playermap, value);
}

t_max_err MaxDepthSensor::setSkeleton(Atoms args)
{
    // The range 0 to 2 matches the off, joints and joints + orientation menu.
    const std::int32_t value = integerIn(args[0], "skeleton", 0, 2);
    if (value != settings.driver.skeleton && !kx::hasBodyTrackingRuntime)
        return -1;
    // Skeletons are messages: no matrix output changes.
    return changeOutput("skeleton", settings.driver.skeleton, value, false);
}

t_max_err MaxDepthSensor::setPointcloud(Atoms args)
{
    const std::int32_t value = integerIn(args[0], "pointcloud", 0, 2);
    // Resending the unchanged value passes even without gldepth, for example @pointcloud 0 on a
    // plain box.
    if (value != settings.pipeline.pointcloud && !settings.object.pointcloudOutput)
        throw std::runtime_error("Pointcloud requires the gldepth argument (kx.oriel gldepth @pointcloud ...)");
    return changeOutput("pointcloud", settings.pipeline.pointcloud, value);
}

t_max_err MaxDepthSensor::setDepthType(Atoms args)
{
    // Depth types need no check beyond the menu.
    return changeOutputType("type", depthType, args, depthTypeMenu, [](t_symbol*) {});
}

t_max_err MaxDepthSensor::setColorType(Atoms args)
{
    return changeOutputType("colortype", colorType, args, colorTypeMenu, [this](t_symbol* type) {
        // Reads the stored colormap, so with colormap uyvy, colortype float32 throws and char
        // passes.
        requireCharForUyvy(isUyvy(settings.driver.colormap), type);
    });
}

t_max_err MaxDepthSensor::setIrType(Atoms args)
{
    return changeOutputType("irtype", irType, args, irTypeMenu, [](t_symbol*) {});
}

std::vector<kx::max::atom> MaxDepthSensor::getColormap() const
{
    // The reverse of lookUp: it reports the table key of the stored colormap value.
    return keyOf(kx::Sensor::colorFormatTable, settings.driver.colormap);
}

namespace {

// A size text, or the deprecated index of a table row; stored as width "x" height.
template <std::size_t N>
t_symbol* chooseResolution(MaxDepthSensor& self, const std::array<kx::Resolution, N>& table,
                           kx::Resolution (*parse)(std::string_view), const char* attribute, Atoms args)
{
    const kx::max::atom& value = args[0];
    // Whatever text the parse function accepts, the stored symbol is the row's canonical size
    // text.
    if (value.type() == A_SYM)
        return gensym(parse(atom_getsym(&value.raw())->s_name).sizeText().c_str());
    if (value.type() == A_LONG) {
        const t_atom_long index = atom_getlong(&value.raw());
        // The index must be non-negative and equal a row's legacyIndex. The first matching row
        // wins, and the warning is flushed on every such set.
        for (const auto& row : table)
            if (index >= 0 && row.legacyIndex == index) {
                self.consoleWarning << "Resolution by index number is deprecated; use WIDTHxHEIGHT";
                self.consoleWarning.flush();
                return gensym(row.sizeText().c_str());
            }
        throw std::invalid_argument(fmt::format("Invalid resolution {}{}{}", "", "", index));
    }
    // Any other atom type, a float for example, is refused with a message naming the attribute.
    throw std::invalid_argument(fmt::format("Invalid resolution {}{}{}", attribute, " ", value));
}

} // namespace

t_max_err MaxDepthSensor::setDepthmapRes(Atoms args)
{
    // chooseResolution throws before the store, so an invalid size leaves depthmapRes unchanged.
    t_symbol* size = chooseResolution(*this, kx::depthResolutions, &kx::parseDepthResolution, "@depthmapres", args);
    // There is no equality check here, so setting the same size still goes through
    // storeWhileClosed and the rebuild.
    if (storeWhileClosed("depthmapres", [&] { depthmapRes = size; }) != 0)
        return -1;
    updateMOPAttributes();
    return 0;
}

t_max_err MaxDepthSensor::setColormapRes(Atoms args)
{
    // The same steps as setDepthmapRes, with the colour table and parser.
    t_symbol* size = chooseResolution(*this, kx::colorResolutions, &kx::parseColorResolution, "@colormapres", args);
    if (storeWhileClosed("colormapres", [&] { colormapRes = size; }) != 0)
        return -1;
    updateMOPAttributes();
    return 0;
}
