// The "Sensor Physical" attributes, which camera is used and how it runs, and their handlers.
#include "external/AttributeRecords.h"
#include "external/AttributeValues.h"
#include "external/ExternalSymbols.h"
#include "external/InferenceMenus.h"
#include "external/InferenceSelection.h"
#include "max/MenuAtoms.h"
#include "max/OpenCLMenu.h"
#include "media/OclContexts.h"
#include "media/OclDeviceList.h"
#include "sensor/MenuTables.h"
#include "utility/IgnoringCase.h"

#include <fmt/format.h>

#include <array>
#include <stdexcept>
#include <string_view>

using kx::max::Atoms;

namespace kx::attributes {
namespace {

// The angles offered in the @mount menu; setMount throws invalid_argument for any other, such as
// 45, and lists these in the message.
constexpr std::array<int, 4> mountMenu{0, 90, 180, 270};
// In the order of Sensor::PipelineMode.
constexpr std::array<std::string_view, 2> pipelineMenu{"async", "sequent"};
// The @syncmode menu; setSyncMode takes only these symbols or the symbol already held.
constexpr std::array<std::string_view, 3> syncModeMenu{"off", "wired-main", "wired-sub"};

// Until hardware profiles are discovered, this menu lists what the process has now.
std::vector<atom> hardwareMenu() { return {atom{"auto"}}; }
// The first call of the device list, at class definition, builds it.
std::vector<atom> openclMenu() { return max::openclMenuItems(media::ocl_devices()); }

} // namespace

std::vector<Attribute> sensorPhysical()
{
    // Deprecated names share bindings: @decodercolor uses the transcoder getter and setter, and
    // @idvantle uses the idSensor setting. @accel is read-only with no setter.
    return {
        attribute("accel", "acceleration in gravity units (x, y, z)",
                  Binding::custom(report<&S::getAccel>, nullptr).readOnly()),
        attribute("decodercolor", "deprecated; use @transcoder",
                  Binding::custom(report<&S::getTranscoder>, own<&S::setTranscoder>), {invisible()}),
        attribute("floor", "floor plane point and normal (x,y,z,nx,ny,nz)", setting(&ObjectSettings::floor).readOnly()),
        attribute("floorout", "floor output as message or attribute only",
                  setting(&DriverSettings::floorOut, own<&S::setFloorOut>).refusedWhen(sensorOpen).takingNumbers(),
                  {style("enumindex"), enumvals({"off", "message", "attr"})}),
        attribute("flooronbang", "deprecated; floor plane message on bang",
                  Binding::custom(&max::writeOnlyGetter, own<&S::setFloorOnBang>)
                      .takingNumbers(), {invisible()}, hiddenGetterFlags),
        attribute("hardware", "hardware sensor type", member(&S::hardware).readOnly(),
                  {style("enum"), enumvals(hardwareMenu())}),
        attribute("idvantle", "deprecated; use @idsensor", setting(&DriverSettings::idSensor, own<&S::setIdVantle>),
                  {invisible()}),
        attribute("idsensor", "id for sensor, serial number, usbid, etc.",
                  setting(&DriverSettings::idSensor, own<&S::setIdSensor>)),
        attribute("indicator", "streaming/recording indicator",
                  setting(&ObjectSettings::indicator, own<&S::setIndicator>).takingNumbers(0, 1),
                  {style("onoff")}),
        attribute("mount", "mount clockwise physical rotation; may optimize models",
                  setting(&ObjectSettings::mount, own<&S::setMount>).refusedWhen(sensorOpen).takingNumbers(),
                  {style("enum"), enumvals(mountMenu)}),
        attribute("opencl", "opencl device",
                  Binding::custom(report<&S::getOpenCL>, own<&S::setOpenCL>).refusedWhen(sensorOpen),
                  {style("enumindex"), enumvals(openclMenu())}),
        attribute("pipeline", "pipeline method",
                  Binding::custom(report<&S::getPipeline>, own<&S::setPipeline>).refusedWhen(sensorOpen),
                  {style("enum"), enumvals(pipelineMenu)}),
        attribute("skelcompute", "skeleton compute type and device",
                  Binding::custom(report<&S::getSkelCompute>, own<&S::setSkelCompute>),
                  {style("enum"), enumvals(bodyTrackingDeviceMenu())}),
        attribute("skelmodel", "skeleton tracking model",
                  setting(&TrackingSettings::model, own<&S::setSkelModel>).refusedWhen(sensorOpen), {style("file")}),
        attribute("syncdelay", "sync delay on this subordinate (\xC2\xB5sec)",
                  setting(&ObjectSettings::syncDelay, own<&S::setSyncDelay>).takingNumbers(0, 1000000)),
        attribute("syncmode", "synchronization mode", member(&S::syncMode, own<&S::setSyncMode>),
                  {style("enum"), enumvals(syncModeMenu)}),
        attribute("transcoder", "transcoder preference; converts color, etc.",
                  Binding::custom(report<&S::getTranscoder>, own<&S::setTranscoder>),
                  {style("enum"), enumvals(max::menuItems(Sensor::transcoderTable))}),
        attribute("verbose", "verbose debug messages",
                  setting(&DriverSettings::verbose).takingNumbers(0, 1), {style("onoff")}),
    };
}

} // namespace kx::attributes

using namespace kx::attributes;

t_max_err MaxDepthSensor::setFloorOut(Atoms)
{
    throw std::runtime_error("floor feature not yet implemented");
}

t_max_err MaxDepthSensor::setFloorOnBang(Atoms args)
{
    consoleWarning << "flooronbang is deprecated; use floorout";
    consoleWarning.flush();
    const std::int64_t value = integerOf(args[0], "flooronbang");
    // Only 1, or 0 while floorOut is 1, is passed on; every other value changes nothing after the
    // warning.
    if (value == 1 || (value == 0 && settings.driver.floorOut == 1)) {
        t_atom a{};
        atom_setlong(&a, value);
        // Set through the box's @floorout attribute by the Max attribute call rather than by
        // writing the setting directly.
        object_attr_setvalueof(boxObject(), kx::symbols::floorout, 1, &a);
    }
    return 0;
}

t_max_err MaxDepthSensor::setIdVantle(Atoms args)
{
    // Forwards the same atoms under the @idsensor name.
    return forwardDeprecated("idvantle", kx::symbols::idsensor, args);
}

t_max_err MaxDepthSensor::setIdSensor(Atoms args)
{
    // sensorIdText turns the atom into the id text that changeWhileClosed stores.
    return changeWhileClosed("idsensor", settings.driver.idSensor, sensorIdText(args[0]));
}

t_max_err MaxDepthSensor::setIndicator(Atoms args)
{
    return changeWhileClosed("indicator", settings.object.indicator, integerIn(args[0], "indicator", 0, 1));
}

t_max_err MaxDepthSensor::setMount(Atoms args)
{
    const std::int64_t degrees = integerOf(args[0], "mount");
    // The angle is checked against the menu before the store, so 45 throws and 90 passes on.
    if (!offers(mountMenu, degrees))
        throw std::invalid_argument("Invalid @mount: use " + listed(mountMenu));
    return storeWhileClosed("mount", [&] { settings.object.mount = static_cast<std::int32_t>(degrees); });
}

t_max_err MaxDepthSensor::setPipeline(Atoms args)
{
    t_symbol* mode = symbolOf(args[0]);
    // positionIn gives the symbol's index in pipelineMenu; that index is cast straight to
    // PipelineMode, so "sequent" becomes mode 1.
    const auto position = positionIn(pipelineMenu, mode);
    if (!position)
        return refuse("pipeline", "Takes " + listed(pipelineMenu));
    return storeWhileClosed("pipeline",
                            [&] { settings.pipeline.mode = static_cast<kx::Sensor::PipelineMode>(*position); });
}

std::vector<kx::max::atom> MaxDepthSensor::getPipeline() const
{
    // Indexes the menu by the stored mode, which reverses setPipeline's cast.
    return {kx::max::atom{pipelineMenu[static_cast<std::size_t>(settings.pipeline.mode)]}};
}

t_max_err MaxDepthSensor::setSyncDelay(Atoms args)
{
    return changeWhileClosed("syncdelay", settings.object.syncDelay, integerIn(args[0], "syncdelay", 0, 1000000));
}

t_max_err MaxDepthSensor::setSyncMode(Atoms args)
{
    t_symbol* mode = symbolOf(args[0]);
    // The symbol already held passes even if it is not in the menu; any other symbol must be in
    // syncModeMenu.
    if (mode != syncMode && !positionIn(syncModeMenu, mode))
        return refuse("syncmode", "Takes " + listed(syncModeMenu));
    return changeWhileClosed("syncmode", syncMode, mode);
}

t_max_err MaxDepthSensor::setSkelModel(Atoms args)
{
    return changeModel(args, "skelmodel", settings.tracking.model);
}

namespace {

// The device list's position of an index, or of the first device whose name holds a text.
int openclDeviceNamed(const kx::max::atom& a)
{
    // A number is returned as given after fullRange, without a check against the device list; a
    // symbol picks the first device whose name contains its text, ignoring case.
    if (isNumber(a))
        return fullRange<std::int32_t>(numberOf(a, "opencl"));
    const auto& devices = kx::media::ocl_devices();
    if (t_symbol* s = symbolOf(a))
        for (std::size_t i = 0; i < devices.size(); ++i)
            if (kx::utility::containsIgnoringCase(devices[i].name, s->s_name))
                return static_cast<int>(i);
    // Reached by a symbol that matches no device, or by an atom that is neither a number nor a
    // symbol.
    throw std::runtime_error("OpenCL device not available; choose another device");
}

} // namespace

// Every accepted value binds again, so a patch can retry a device after a failed start.
t_max_err MaxDepthSensor::setOpenCL(Atoms args)
{
    const int device = openclDeviceNamed(args[0]);
    return storeWhileClosed("opencl", [&] {
        // The image processor is chosen by whether the bind returned nonzero.
        const int bound = kx::media::ocl_bind_device(openclEntry.key(), device);
        imageProcessor = kx::media::ocl_img_processor(bound != 0);
    });
}

std::vector<kx::max::atom> MaxDepthSensor::getOpenCL() const
{
    // Reports the device the media layer holds now, not the atom given to setOpenCL.
    return {kx::max::atom{static_cast<std::int64_t>(kx::media::ocl_current_device())}};
}

t_max_err MaxDepthSensor::setSkelCompute(Atoms args)
{
    // The compute and device settings are handed to setInference together; getSkelCompute reports
    // the same pair.
    return setInference(args, "skelcompute", settings.tracking.compute, settings.tracking.device);
}

std::vector<kx::max::atom> MaxDepthSensor::getSkelCompute() const
{
    return kx::inferenceAtoms(settings.tracking.compute, settings.tracking.device);
}

t_max_err MaxDepthSensor::setTranscoder(Atoms args)
{
    // A value equal to the current one is taken even while the sensor is open, so this
    // setter checks the open sensor itself, after that test.
    if (args[0].type() == A_SYM && atom_getsym(&args[0].raw())->s_name == settings.pipeline.transcoder)
        return 0;
    return storeWhileClosed("transcoder", [&] {
        // The lookup runs inside the store lambda, so the table is consulted only when
        // storeWhileClosed runs it.
        const auto& entry = lookUp(kx::Sensor::transcoderTable, args, "Invalid or unsupported transcoder");
        // Both are kept: the key text, which getTranscoder reports and the equality test above
        // compares, and the table value.
        settings.pipeline.transcoder = entry.key;
        settings.pipeline.transcoderChoice = entry.value;
    });
}

std::vector<kx::max::atom> MaxDepthSensor::getTranscoder() const
{
    return {kx::max::atom{settings.pipeline.transcoder}};
}
