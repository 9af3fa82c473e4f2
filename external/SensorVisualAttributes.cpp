// The "Sensor Visual" attributes, the outputs and their formats, and their handlers.
#include "external/AttributeRecords.h"
#include "external/AttributeValues.h"
#include "max/MenuTables.h"

#include <fmt/format.h>

#include <stdexcept>

using kx::max::Atoms;

namespace kx::attributes {
namespace {

template <std::size_t N>
std::vector<atom> resolutionMenu(const std::array<Resolution, N>& table)
{
    std::vector<atom> items;
    for (const auto& row : table)
        items.emplace_back(std::string_view{row.menuText()});
    return items;
}

} // namespace

std::vector<Attribute> sensorVisual()
{
    return {
        attribute("colormap", "colormap pixel format",
                  Binding::custom(report<&S::getColormap>, own<&S::setColormap>).refusedWhen(sensorOpen),
                  {basic(), style("enum"), enumvals(max::menuItems(Sensor::colorFormatTable))}),
        attribute("colormapres", "colormap resolution",
                  member(&S::colormapRes, own<&S::setColormapRes>).refusedWhen(sensorOpen),
                  {style("enum"), enumvals(resolutionMenu(colorResolutions))}),
        attribute("colortype", "colormap matrix type", member(&S::colorType), {style("enum"), enumvals({"char", "float32"})}),
        attribute("depthmap", "depthmap output", setting(&Settings::depthmap).refusedWhen(sensorOpen),
                  {clip(0, 1), basic(), style("onoff")}),
        attribute("depthmapres", "depthmap resolution",
                  member(&S::depthmapRes, own<&S::setDepthmapRes>).refusedWhen(sensorOpen),
                  {style("enum"), enumvals(resolutionMenu(depthResolutions))}),
        attribute("type", "depthmap matrix type", member(&S::depthType),
                  {style("enum"), enumvals({"long", "float32", "float64"})}),
        attribute("irmap", "infrared output", setting(&Settings::irmap).refusedWhen(sensorOpen),
                  {clip(0, 1), style("enumindex"), enumvals({"off", "on"})}),
        attribute("irtype", "infrared matrix type", member(&S::irType),
                  {style("enum"), enumvals({"char", "long", "float32", "float64"})}),
        attribute("playermap", "playermap output", setting(&Settings::playermap).refusedWhen(sensorOpen),
                  {clip(0, 1), style("onoff")}),
        attribute("pointcloud", "pointcloud output", setting(&Settings::pointcloud).refusedWhen(sensorOpen),
                  {clip(0, 2), style("enumindex"), enumvals({"off", "xyz", "xyzw"})}),
        attribute("skeleton", "skeleton output", setting(&Settings::skeleton).refusedWhen(sensorOpen),
                  {clip(0, 2), basic(), style("enumindex"), enumvals({"off", "joints", "joints + orientation"})}),
        attribute("unique", "unique/new output only", member(&S::unique), {clip(0, 1), style("onoff")}),
    };
}

} // namespace kx::attributes

using namespace kx::attributes;

t_max_err MaxDepthSensor::setColormap(Atoms args)
{
    const auto& entry = lookUp(kx::Sensor::colorFormatTable, args, "Invalid colormap pixel format");
    if (entry.value == settings.colormap)
        return 0;
    if (entry.fourcc == kx::media::fourcc::uyvy && colorType != _sym_char)
        throw std::runtime_error("`@colormap uyvy` requires `@colortype char`");
    settings.colormap = entry.value;
    updateNeedsProjection();
    updateMOPAttributes();
    return 0;
}

std::vector<kx::max::atom> MaxDepthSensor::getColormap() const
{
    return keyOf(kx::Sensor::colorFormatTable, settings.colormap);
}

namespace {

// A size text, or the deprecated index of a table row; stored as width "x" height.
template <std::size_t N>
t_symbol* chooseResolution(MaxDepthSensor& self, const std::array<kx::Resolution, N>& table,
                           kx::Resolution (*parse)(std::string_view), const char* attribute, Atoms args)
{
    const kx::max::atom& value = args[0];
    if (value.type() == A_SYM)
        return gensym(parse(atom_getsym(&value.raw())->s_name).sizeText().c_str());
    if (value.type() == A_LONG) {
        const t_atom_long index = atom_getlong(&value.raw());
        for (const auto& row : table)
            if (index >= 0 && row.legacyIndex == index) {
                self.consoleWarning << "Resolution by index number is deprecated; use WIDTHxHEIGHT";
                self.consoleWarning.flush();
                return gensym(row.sizeText().c_str());
            }
        throw std::invalid_argument(fmt::format("Invalid resolution {}{}{}", "", "", index));
    }
    throw std::invalid_argument(fmt::format("Invalid resolution {}{}{}", attribute, " ", value));
}

} // namespace

t_max_err MaxDepthSensor::setDepthmapRes(Atoms args)
{
    depthmapRes = chooseResolution(*this, kx::depthResolutions, &kx::parseDepthResolution, "@depthmapres", args);
    updateMOPAttributes();
    return 0;
}

t_max_err MaxDepthSensor::setColormapRes(Atoms args)
{
    colormapRes = chooseResolution(*this, kx::colorResolutions, &kx::parseColorResolution, "@colormapres", args);
    updateMOPAttributes();
    return 0;
}
