// The 68 attributes of kx.oriel, category by category, and the messages.
#include "external/MaxDepthSensor.h"
#include "max/AttributeTrampolines.h"
#include "max/MenuTables.h"
#include "utility/RuntimeLibraries.h"

#include <cfloat>
#include <string>
#include <vector>

namespace {

using kx::max::Attribute;
using kx::max::atom;
using Binding = Attribute::Binding;
using Meta = Attribute::Meta;
using Clip = Attribute::Clip;
using S = MaxDepthSensor;
using Settings = MaxDepthSensor::Settings;

// Accessors deferred and usurped on the low-priority queue, so they run on the main thread.
constexpr std::uint32_t standardFlags = 0x8040000;
// ...and opaque to the user for getting and setting: only the system sets them.
constexpr std::uint32_t systemOnlyFlags = 0x8040300;
// ...and opaque to the user for getting.
constexpr std::uint32_t hiddenGetterFlags = 0x8040100;

template <kx::max::SetterHandler<S> H>
constexpr kx::max::AttributeSetter own = &kx::max::setterTrampoline<S, H>;
template <kx::max::GetterHandler<S> H>
constexpr kx::max::AttributeGetter report = &kx::max::getterTrampoline<S, H>;
template <class E>
constexpr kx::max::AttributeSetter whileClosed = &kx::max::settableWhileClosed<S, E>;

template <class M>
Binding setting(M Settings::*field, kx::max::AttributeSetter setter = nullptr)
{
    return Binding::member(&S::settings, field, setter);
}

template <class M>
Binding member(M S::*field, kx::max::AttributeSetter setter = nullptr)
{
    return Binding::member(field, setter);
}

Meta basic() { return Meta::of("basic", 1); }
Meta invisible() { return Meta::of("invisible", 1); }
Meta style(const char* kind) { return Meta::of("style", std::string_view{kind}); }
Clip clip(double min, double max) { return Clip{min, max}; }

Meta enumvals(std::initializer_list<const char*> items)
{
    std::vector<atom> atoms;
    for (const char* item : items)
        atoms.emplace_back(std::string_view{item});
    return Meta::of("enumvals", std::move(atoms));
}

Meta enumvals(std::initializer_list<int> numbers)
{
    std::vector<atom> atoms;
    for (int n : numbers)
        atoms.emplace_back(n);
    return Meta::of("enumvals", std::move(atoms));
}

Meta enumvals(std::vector<atom> atoms)
{
    return Meta::of("enumvals", std::move(atoms));
}

template <std::size_t N>
std::vector<atom> resolutionMenu(const std::array<kx::Resolution, N>& table)
{
    std::vector<atom> items;
    for (const auto& row : table)
        items.emplace_back(std::string_view{row.menuText()});
    return items;
}

// Until hardware profiles, OpenCL devices and inference providers are discovered, these
// menus list what the process has now.
std::vector<atom> hardwareMenu() { return {atom{"auto"}}; }
std::vector<atom> openclMenu() { return {atom{"off"}}; }
std::vector<atom> inferenceMenu(bool runtimePresent) { return {atom{runtimePresent ? "cpu" : "disabled"}}; }

Attribute attribute(const char* name, const char* label, Binding binding, std::vector<Attribute::Property> properties = {},
                    std::uint32_t flags = standardFlags)
{
    return Attribute{name, label, binding, std::move(properties), flags};
}

std::vector<Attribute> sensorVisual()
{
    return {
        attribute("colormap", "colormap pixel format",
                  Binding::custom(report<&S::getColormap>, own<&S::setColormap>),
                  {basic(), style("enum"), enumvals(kx::max::menuItems(kx::Sensor::colorFormatTable))}),
        attribute("colormapres", "colormap resolution", member(&S::colormapRes, own<&S::setColormapRes>),
                  {style("enum"), enumvals(resolutionMenu(kx::colorResolutions))}),
        attribute("colortype", "colormap matrix type", member(&S::colorType), {style("enum"), enumvals({"char", "float32"})}),
        attribute("depthmap", "depthmap output", setting(&Settings::depthmap, whileClosed<std::int32_t>),
                  {clip(0, 1), basic(), style("onoff")}),
        attribute("depthmapres", "depthmap resolution", member(&S::depthmapRes, own<&S::setDepthmapRes>),
                  {style("enum"), enumvals(resolutionMenu(kx::depthResolutions))}),
        attribute("type", "depthmap matrix type", member(&S::depthType),
                  {style("enum"), enumvals({"long", "float32", "float64"})}),
        attribute("irmap", "infrared output", setting(&Settings::irmap, whileClosed<std::int32_t>),
                  {clip(0, 1), style("enumindex"), enumvals({"off", "on"})}),
        attribute("irtype", "infrared matrix type", member(&S::irType),
                  {style("enum"), enumvals({"char", "long", "float32", "float64"})}),
        attribute("playermap", "playermap output", setting(&Settings::playermap, whileClosed<std::int32_t>),
                  {clip(0, 1), style("onoff")}),
        attribute("pointcloud", "pointcloud output", setting(&Settings::pointcloud, whileClosed<std::int32_t>),
                  {clip(0, 2), style("enumindex"), enumvals({"off", "xyz", "xyzw"})}),
        attribute("skeleton", "skeleton output", setting(&Settings::skeleton, whileClosed<std::int32_t>),
                  {clip(0, 2), basic(), style("enumindex"), enumvals({"off", "joints", "joints + orientation"})}),
        attribute("unique", "unique/new output only", member(&S::unique), {clip(0, 1), style("onoff")}),
    };
}

std::vector<Attribute> sensorVisualAdjustment()
{
    return {
        attribute("align", "align data to depth or color camera", Binding::custom(report<&S::getAlign>, own<&S::setAlign>),
                  {style("enum"), enumvals(kx::max::menuItems(kx::Sensor::alignTable))}),
        attribute("anim", "parent jit.anim.node name", member(&S::anim)),
        attribute("depthdelay", "delay depth capture relative to color (\xC2\xB5sec)",
                  setting(&Settings::depthDelay, whileClosed<std::int32_t>), {clip(-1000000, 1000000)}),
        attribute("depthfps", "depth+color camera frames per second", setting(&Settings::depthFps, whileClosed<std::int32_t>),
                  {clip(5, 60), style("enum"), enumvals({5, 10, 15, 20, 25, 30, 60})}),
        attribute("depthonlyplayers", "deprecated; use @onlyplayers",
                  setting(&Settings::onlyPlayers, own<&S::setDepthOnlyPlayers>), {invisible()}),
        attribute("depthvis", "depth visibility threshold (mm)", setting(&Settings::depthVisibility), {clip(0, 8000)}),
        attribute("depthconf", "depth confidence [0.0..1.0] requirement", setting(&Settings::depthConfidence), {clip(0, 1)}),
        attribute("distmeter", "distance measured in meters (mm=false)", member(&S::distMeter), {clip(0, 1), style("onoff")}),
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
                  Binding::custom(&kx::max::writeOnlyGetter, own<&S::setParentPose>), {invisible()}, systemOnlyFlags),
        attribute("parentquat", "parent anim quat inherited",
                  Binding::custom(&kx::max::writeOnlyGetter, own<&S::setParentPose>), {invisible()}, systemOnlyFlags),
        attribute("parentscale", "parent anim scale inherited",
                  Binding::custom(&kx::max::writeOnlyGetter, own<&S::setParentPose>), {invisible()}, systemOnlyFlags),
        attribute("posconfidence", "joints, body, face confidence [0.0..1.0] requirement", member(&S::posConfidence),
                  {clip(static_cast<double>(0.05f), 1)}),
        attribute("position", "position/translate of sensor from origin (xyz)", setting(&Settings::position)),
        attribute("quat", "quaternion (ijkw)", setting(&Settings::quat)),
        attribute("rotate", "rotate angle+axis (axyz)", setting(&Settings::rotate)),
        attribute("rotatemethod", "rotate physical compensation",
                  setting(&Settings::rotateMethod, own<&S::setRotateMethod>).withGetter(report<&S::getRotateMethod>),
                  {style("enum"), enumvals(kx::max::menuItems(kx::Sensor::rotateMethodTable))}),
        attribute("rotatexyz", "rotatexyz euler angles (order of rotation is yzx)", setting(&Settings::rotateXyz)),
        attribute("scale", "scale (xyz)", setting(&Settings::scale)),
        attribute("skeletonformat", "skeleton message format",
                  setting(&Settings::skeletonFormat, own<&S::setSkeletonFormat>).withGetter(report<&S::getSkeletonFormat>),
                  {style("enum"), enumvals(kx::max::menuItems(kx::Sensor::skeletonFormatTable))}),
        attribute("smoothing", "smoothing 1-param (0.0-1.0), or 5-param Holt",
                  Binding::custom(report<&S::getSmoothing>, own<&S::setSmoothing>)),
        attribute("timestamp", "timestamp output", setting(&Settings::timestamp), {clip(0, 1), style("onoff")}),
        attribute("undistort", "undistort all map images", setting(&Settings::undistort), {clip(0, 1), style("onoff")}),
        attribute("undistortscale", "undistort scale factor", setting(&Settings::undistortScale), {clip(-1, 1)}),
    };
}

std::vector<Attribute> sensorPhysical()
{
    return {
        attribute("accel", "acceleration in gravity units (x, y, z)",
                  Binding::custom(report<&S::getAccel>, nullptr).readOnly()),
        attribute("decodercolor", "deprecated; use @transcoder",
                  Binding::custom(report<&S::getTranscoder>, own<&S::setTranscoder>), {invisible()}),
        attribute("floor", "floor plane point and normal (x,y,z,nx,ny,nz)", setting(&Settings::floor).readOnly()),
        attribute("floorout", "floor output as message or attribute only", setting(&Settings::floorOut, own<&S::setFloorOut>),
                  {style("enumindex"), enumvals({"off", "message", "attr"})}),
        attribute("flooronbang", "deprecated; floor plane message on bang",
                  Binding::custom(&kx::max::writeOnlyGetter, own<&S::setFloorOnBang>), {invisible()}, hiddenGetterFlags),
        attribute("hardware", "hardware sensor type", member(&S::hardware).readOnly(),
                  {style("enum"), enumvals(hardwareMenu())}),
        attribute("idvantle", "deprecated; use @idsensor", setting(&Settings::idSensor, own<&S::setIdVantle>), {invisible()}),
        attribute("idsensor", "id for sensor, serial number, usbid, etc.",
                  setting(&Settings::idSensor, whileClosed<std::string>)),
        attribute("indicator", "streaming/recording indicator", setting(&Settings::indicator, whileClosed<std::int32_t>),
                  {clip(0, 1), style("onoff")}),
        attribute("mount", "mount clockwise physical rotation; may optimize models",
                  setting(&Settings::mount, whileClosed<std::int32_t>), {style("enum"), enumvals({0, 90, 180, 270})}),
        attribute("opencl", "opencl device", Binding::custom(report<&S::getOpenCL>, own<&S::setOpenCL>),
                  {style("enumindex"), enumvals(openclMenu())}),
        attribute("pipeline", "pipeline method", member(&S::pipelineMode, whileClosed<t_symbol*>),
                  {style("enum"), enumvals({"async", "sequent"})}),
        attribute("skelcompute", "skeleton compute type and device",
                  Binding::custom(report<&S::getSkelCompute>, own<&S::setSkelCompute>),
                  {style("enum"), enumvals(inferenceMenu(kx::hasBodyTrackingRuntime))}),
        attribute("skelmodel", "skeleton tracking model", setting(&Settings::skelModel, whileClosed<std::filesystem::path>),
                  {style("file")}),
        attribute("syncdelay", "sync delay on this subordinate (\xC2\xB5sec)",
                  setting(&Settings::syncDelay, whileClosed<std::int32_t>), {clip(0, 1000000)}),
        attribute("syncmode", "synchronization mode", member(&S::syncMode, whileClosed<t_symbol*>),
                  {style("enum"), enumvals({"off", "wired-main", "wired-sub"})}),
        attribute("transcoder", "transcoder preference; converts color, etc.",
                  Binding::custom(report<&S::getTranscoder>, own<&S::setTranscoder>),
                  {style("enum"), enumvals(kx::max::menuItems(kx::Sensor::transcoderTable))}),
        attribute("verbose", "verbose debug messages", setting(&Settings::verbose), {clip(0, 1), style("onoff")}),
    };
}

std::vector<Attribute> sensorRegistration()
{
    return {attribute("name", "instance name; other objects can bind to this value", member(&S::name))};
}

std::vector<Attribute> sensorCameraParameters()
{
    const char* exposureRange = "0...fps in \xC2\xB5sec and iso sensitivity (100...1600)";
    return {
        attribute("whitebalance", "white balance of color camera",
                  Binding::custom(report<&S::getWhiteBalance>, own<&S::setWhiteBalance>),
                  {style("enum"), enumvals({"auto", "1000...12000 K"})}),
        attribute("colorexposure", "color exposure and iso sensitivity",
                  Binding::custom(report<&S::getColorExposure>, own<&S::setColorExposure>),
                  {style("enum"), enumvals({"auto", exposureRange})}),
        attribute("colorfocus", "color focus", Binding::custom(report<&S::getColorFocus>, own<&S::setColorFocus>),
                  {style("enum"), enumvals({"auto", "0.0...1.0"})}),
        attribute("irdot", "infrared laser-dot brightness", setting(&Settings::irDot), {clip(0, 1)}),
        attribute("irflood", "infrared flood-light brightness", setting(&Settings::irFlood), {clip(0, 1)}),
        attribute("monoexposure", "mono exposure and iso sensitivity",
                  Binding::custom(report<&S::getMonoExposure>, own<&S::setMonoExposure>),
                  {style("enum"), enumvals({"auto", exposureRange})}),
        attribute("powerfreq", "power frequency filter", setting(&Settings::powerFrequency),
                  {style("enumindex"), enumvals({"off", "50 hz", "60 hz"})}),
    };
}

std::vector<Attribute> machineLearning()
{
    return {
        attribute("mlcompute", "ml compute type and device",
                  Binding::custom(report<&S::getMlCompute>, own<&S::setMlCompute>),
                  {style("enum"), enumvals(inferenceMenu(kx::hasMachineLearningRuntime))}),
        attribute("mlinput", "ml input, e.g. color rgb resize 256 160 float32 nchw",
                  Binding::custom(report<&S::getMlInput>, own<&S::setMlInput>), {basic()}),
        attribute("mlmodel", "ml model", setting(&Settings::mlModel, whileClosed<std::filesystem::path>),
                  {basic(), style("file")}),
    };
}

} // namespace

void MaxDepthSensor::defineClass(t_class*, void*)
{
    // A failing category leaves the rest of it out; the next categories still register.
    addAttributeCategory("Sensor Visual", sensorVisual());
    addAttributeCategory("Sensor Visual Adjustment", sensorVisualAdjustment());
    addAttributeCategory("Sensor Physical", sensorPhysical());
    addAttributeCategory("Sensor Registration", sensorRegistration());
    addAttributeCategory("Sensor Camera Parameters", sensorCameraParameters());
    addAttributeCategory("Machine Learning (ml)", machineLearning());

    addMethod<&S::open>("open");
    addMethod<&S::open>("read");
    addMethod<&S::close>("close");
    addMethod<&S::getPorts>("getports");
    addMethod<&S::getUsbIdList>("getusbidlist");
    addMethod<&S::firmware>("firmware");
}
