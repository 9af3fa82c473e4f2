// The "Sensor Visual Adjustment" attributes, how the outputs are aligned, filtered, placed
// and smoothed, and their handlers.
#include "external/AttributeRecords.h"
#include "external/AttributeValues.h"
#include "external/ExternalSymbols.h"
#include "max/MenuTables.h"

#include <cfloat>
#include <cmath>
#include <limits>

using kx::max::Atoms;

namespace kx::attributes {

std::vector<Attribute> sensorVisualAdjustment()
{
    return {
        attribute("align", "align data to depth or color camera",
                  Binding::custom(report<&S::getAlign>, own<&S::setAlign>).refusedWhen(sensorOpen),
                  {style("enum"), enumvals(max::menuItems(Sensor::alignTable))}),
        attribute("anim", "parent jit.anim.node name", member(&S::anim, own<&S::setAnim>)),
        attribute("depthdelay", "delay depth capture relative to color (\xC2\xB5sec)",
                  setting(&Settings::depthDelay).refusedWhen(sensorOpen), {clip(-1000000, 1000000)}),
        attribute("depthfps", "depth+color camera frames per second", setting(&Settings::depthFps).refusedWhen(sensorOpen),
                  {clip(5, 60), style("enum"), enumvals({5, 10, 15, 20, 25, 30, 60})}),
        attribute("depthonlyplayers", "deprecated; use @onlyplayers",
                  setting(&Settings::onlyPlayers, own<&S::setDepthOnlyPlayers>), {invisible()}),
        attribute("depthvis", "depth visibility threshold (mm)", setting(&Settings::depthVisibility), {clip(0, 8000)}),
        attribute("depthconf", "depth confidence [0.0..1.0] requirement", setting(&Settings::depthConfidence), {clip(0, 1)}),
        attribute("distmeter", "distance measured in meters (mm=false)", member(&S::distMeter, own<&S::setDistMeter>),
                  {clip(0, 1), style("onoff")}),
        attribute("flipx", "flip/negate X values", Binding::custom(report<&S::getFlipX>, own<&S::setFlipX>),
                  {clip(0, 1), style("onoff")}),
        attribute("irgamma", "infrared gamma factor", setting(&Settings::irGamma),
                  {clip(static_cast<double>(FLT_MIN), static_cast<double>(FLT_MAX))}),
        attribute("onlyplayers", "filter source by players", setting(&Settings::onlyPlayers),
                  {style("enumindex"),
                   enumvals({"off", "depth", "color", "depth+color", "ir", "depth+ir", "color+ir", "depth+color+ir",
                             "pointcloud", "depth+pointcloud", "color+pointcloud", "depth+color+pointcloud",
                             "ir+pointcloud", "depth+ir+pointcloud", "color+ir+pointcloud",
                             "depth+color+ir+pointcloud"})}),
        attribute("orientformat", "skeleton orientation format", setting(&Settings::orientFormat),
                  {style("enumindex"), enumvals({"quaternion hierarchical", "quaternion absolute", "matrix hierarchical",
                                                 "matrix absolute"})}),
        attribute("parentpos", "parent anim position inherited",
                  Binding::custom(&max::writeOnlyGetter, own<&S::setParentPos>), {invisible()}, systemOnlyFlags),
        attribute("parentquat", "parent anim quat inherited",
                  Binding::custom(&max::writeOnlyGetter, own<&S::setParentQuat>), {invisible()}, systemOnlyFlags),
        attribute("parentscale", "parent anim scale inherited",
                  Binding::custom(&max::writeOnlyGetter, own<&S::setParentScale>), {invisible()}, systemOnlyFlags),
        attribute("posconfidence", "joints, body, face confidence [0.0..1.0] requirement", member(&S::posConfidence),
                  {clip(static_cast<double>(0.05f), 1)}),
        attribute("position", "position/translate of sensor from origin (xyz)",
                  setting(&Settings::position, own<&S::setPosition>)),
        attribute("quat", "quaternion (ijkw)", setting(&Settings::quat, own<&S::setQuat>)),
        attribute("rotate", "rotate angle+axis (axyz)", setting(&Settings::rotate, own<&S::setRotate>)),
        attribute("rotatemethod", "rotate physical compensation",
                  setting(&Settings::rotateMethod, own<&S::setRotateMethod>)
                      .withGetter(report<&S::getRotateMethod>)
                      .refusedWhen(sensorOpen),
                  {style("enum"), enumvals(max::menuItems(Sensor::rotateMethodTable))}),
        attribute("rotatexyz", "rotatexyz euler angles (order of rotation is yzx)",
                  setting(&Settings::rotateXyz, own<&S::setRotateXyz>)),
        attribute("scale", "scale (xyz)", setting(&Settings::scale, own<&S::setScale>)),
        attribute("skeletonformat", "skeleton message format",
                  setting(&Settings::skeletonFormat, own<&S::setSkeletonFormat>).withGetter(report<&S::getSkeletonFormat>),
                  {style("enum"), enumvals(max::menuItems(Sensor::skeletonFormatTable))}),
        attribute("smoothing", "smoothing 1-param (0.0-1.0), or 5-param Holt",
                  Binding::custom(report<&S::getSmoothing>, own<&S::setSmoothing>)),
        attribute("timestamp", "timestamp output", setting(&Settings::timestamp), {clip(0, 1), style("onoff")}),
        attribute("undistort", "undistort all map images", setting(&Settings::undistort), {clip(0, 1), style("onoff")}),
        attribute("undistortscale", "undistort scale factor", setting(&Settings::undistortScale), {clip(-1, 1)}),
    };
}

} // namespace kx::attributes

using namespace kx::attributes;

t_max_err MaxDepthSensor::setAlign(Atoms args)
{
    const auto& entry = lookUp(kx::Sensor::alignTable, args, "Invalid or unsupported align");
    if (entry.value == settings.align)
        return 0;
    settings.align = entry.value;
    updateNeedsProjection();
    updateTransform();
    updateMOPAttributes();
    return 0;
}

std::vector<kx::max::atom> MaxDepthSensor::getAlign() const
{
    return keyOf(kx::Sensor::alignTable, settings.align);
}

t_max_err MaxDepthSensor::setDepthOnlyPlayers(Atoms args)
{
    return forwardDeprecated("depthonlyplayers", kx::symbols::onlyplayers, args);
}

t_max_err MaxDepthSensor::setFlipX(Atoms args)
{
    const bool flip = integerOf(args[0], "flipx") != 0;
    if (flip == settings.flipX.load())
        return 0;
    settings.flipX.store(flip);
    updateNeedsProjection();
    updateTransform();
    return 0;
}

std::vector<kx::max::atom> MaxDepthSensor::getFlipX() const
{
    return {kx::max::atom{settings.flipX.load() ? 1 : 0}};
}

t_max_err MaxDepthSensor::setRotateMethod(Atoms args)
{
    const auto& entry = lookUp(kx::Sensor::rotateMethodTable, args, "Invalid or unsupported rotatemethod");
    settings.rotateMethod = entry.value;
    return 0;
}

std::vector<kx::max::atom> MaxDepthSensor::getRotateMethod() const
{
    return keyOf(kx::Sensor::rotateMethodTable, settings.rotateMethod);
}

t_max_err MaxDepthSensor::setSkeletonFormat(Atoms args)
{
    // The table's own lookup failures are the messages here.
    settings.skeletonFormat = kx::Sensor::skeletonFormatTable.at(args[0].toVariant(), menuSeparator).value;
    return 0;
}

std::vector<kx::max::atom> MaxDepthSensor::getSkeletonFormat() const
{
    return keyOf(kx::Sensor::skeletonFormatTable, settings.skeletonFormat);
}

t_max_err MaxDepthSensor::setSmoothing(Atoms args)
{
    if (args.size() != 1 && args.size() != 5)
        return -1;
    constexpr float largest = std::numeric_limits<float>::max();
    const auto value = [&](std::size_t i, float low, float high) {
        return clampTo(numberOf(args[i], "smoothing"), low, high);
    };
    if (args.size() == 1) {
        // The NaN correction marks the one-value form.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        settings.smoothing = {value(0, 0.0f, 1.0f), nan, nan, nan, nan};
        return 0;
    }
    settings.smoothing = {value(0, 0.0f, 1.0f), value(1, 0.0f, 1.0f), value(2, 0.0f, largest),
                          value(3, 0.0001f, largest), value(4, 0.0f, largest)};
    return 0;
}

std::vector<kx::max::atom> MaxDepthSensor::getSmoothing() const
{
    if (std::isnan(settings.smoothing[1]))
        return {kx::max::atom{static_cast<double>(settings.smoothing[0])}};
    std::vector<kx::max::atom> values;
    for (float v : settings.smoothing)
        values.emplace_back(static_cast<double>(v));
    return values;
}
