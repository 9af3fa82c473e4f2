// Starting and stopping the camera, and listing cameras. Every open, read and close ends
// with one reply on the dump outlet.
#include "external/MaxDepthSensor.h"

#include "pipeline_oneapi_tbb.h"

#include "external/AttributeValues.h"
#include "external/ExternalSymbols.h"
#include "external/ModuleStartup.h"
#include "media/OclContexts.h"
#include "pipeline/ChosenOutputs.h"
#include "sensor/ColorFormat.h"
#include "sensor/DeviceGraph.h"
#include "sensor/DeviceSelection.h"
#include "sensor/HardwareProfileFile.h"
#include "sensor/MenuTables.h"
#include "sensor/SensorTypes.h"
#include "utility/ControlCharacters.h"
#include "utility/EchoedText.h"

#include <depthai/device/DeviceBase.hpp>
#include <fmt/format.h>

#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

t_symbol* const emulateXml = gensym("emulate.xml");

void send(void* outlet, t_symbol* selector, std::vector<t_atom> atoms)
{
    outlet_anything(outlet, selector, static_cast<short>(atoms.size()), atoms.data());
}

t_atom longAtom(t_atom_long value)
{
    t_atom a{};
    atom_setlong(&a, value);
    return a;
}

t_atom symbolAtom(t_symbol* s)
{
    t_atom a{};
    atom_setsym(&a, s);
    return a;
}

// Runs one step of closing; a step that throws fails the close but not the steps after it,
// so that a camera is never left streaming because an earlier step failed.
template <class Step>
bool closeStep(Step&& step) noexcept
{
    try {
        step();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

void MaxDepthSensor::open(std::int32_t, symbol message, Atoms args)
{
    bool opened = false;
    {
        // The output lock before the object lock, everywhere both are taken: an open sent
        // by the patch in answer to a bang's matrix arrives with the output lock held.
        std::scoped_lock outputLock(outputMutex);
        std::unique_lock exclusive(lock);
        const auto align = static_cast<kx::Sensor::AlignData>(settings.driver.align);
        const std::int32_t onlyPlayers = settings.tracking.onlyPlayers.load();
        if (kx::moduleDisabled) {
            consoleError << "kx.oriel has been disabled due to previously reported problems";
            consoleError.flush();
        } else if (isOpen()) {
            warnOfOtherCamera(args);
            if (verbose()) {
                consoleWarning << "Already open and initialized";
                consoleWarning.flush();
            }
            opened = true;
        } else if (kx::Sensor::chosenOutputs(settings.driver, settings.pipeline) == kx::media::FrameType::none) {
            consoleError << "No data streams chosen for output";
            consoleError.flush();
        } else if (align == kx::Sensor::AlignData::off && (onlyPlayers & kx::Sensor::OnlyPlayers::color) != 0) {
            consoleError << "@onlyplayers with color requires @align";
            consoleError.flush();
        } else {
            if (settings.pipeline.pointcloud != 0 && align != kx::Sensor::AlignData::off &&
                settings.driver.undistort != 0) {
                consoleWarning << "Pointcloud aligns to other matrices only when @undistort=off";
                consoleWarning.flush();
            }
            if (onlyPlayers != 0 && settings.driver.playermap == 0) {
                consoleWarning << "@onlyplayers requires @playermap; filter ignored";
                consoleWarning.flush();
            }
            try {
                opened = openSensor(args);
            } catch (const std::exception& e) {
                // Much of it is the device library's or OpenCV's own words: on the line of this post.
                const std::string what = kx::utility::escapeLibraryMessage(e.what());
                const std::string& id = settings.driver.idSensor;
                consoleError << "Error opening " << (id.empty() ? "default" : kx::utility::echoed(id)) << " sensor"
                             << (what.empty() ? "" : ": ") << what;
                consoleError.flush();
                // Nothing stays half started.
                closeSensor();
            }
        }
    }
    // Answered once the locks are let go, so that a patch may bang or close in reply.
    void* dump = messageOutlets[1];
    if (message.get() == kx::symbols::read)
        send(dump, kx::symbols::read, {symbolAtom(emulateXml), longAtom(opened ? 1 : 0)});
    else
        send(dump, kx::symbols::open, {longAtom(opened ? 1 : 0)});
}

bool MaxDepthSensor::namesOpenCamera(std::string_view id) const
{
    return isOpen() && !id.empty() &&
           (id == oak.mxId || id == settings.driver.idSensor || (oak.device && id == oak.device->getDeviceInfo().name));
}

void MaxDepthSensor::warnOfOtherCamera(Atoms args)
{
    if (args.empty())
        return;
    std::string id;
    try {
        id = kx::attributes::sensorIdText(args[0]);
    } catch (const std::exception&) {
        id = kx::max::atomText(args[0]);
    }
    // No id stands for the camera the box has.
    if (id.empty() || namesOpenCamera(id))
        return;
    consoleWarning << "Sensor " << oak.mxId << " is open in this box, so " << kx::utility::echoed(id)
                   << " is not opened: close it first";
    consoleWarning.flush();
}

bool MaxDepthSensor::openSensor(Atoms args)
{
    const kx::media::ocl_object_key key = openclEntry.key();
    kx::media::ocl_bind_device(key);

    if (!args.empty()) {
        std::vector<t_atom> copy;
        for (const auto& a : args)
            copy.push_back(a.raw());
        // An id that @idsensor refuses opens no other camera.
        if (object_attr_setvalueof(boxObject(), kx::symbols::idsensor, static_cast<long>(copy.size()), copy.data()) !=
            MAX_ERR_NONE)
            return false;
    }
    const std::string mxid = settings.driver.idSensor.empty() ? kx::Sensor::firstAvailableDevice()
                                                       : kx::Sensor::findDevice(settings.driver.idSensor).getMxId();
    if (settings.driver.idSensor.empty()) {
        t_atom id = symbolAtom(gensym(mxid.c_str()));
        object_attr_setvalueof(boxObject(), kx::symbols::idsensor, 1, &id);
    }

    const auto useProfile = [this](kx::Sensor::HardwareProfile profile) {
        oak.hardwareProfile = std::move(profile);
        hardware = gensym(oak.hardwareProfile.token.c_str());
        notifyAttributeChanged(kx::symbols::hardware);
    };
    useProfile(kx::Sensor::loadHardwareProfile(mxid));

    const kx::Sensor::Oak::Config config{depthmapRes->s_name, colormapRes->s_name,
                                         kx::Sensor::colorFourCC(settings.driver.colormap), syncMode->s_name};
    std::vector<std::string> warnings;
    try {
        warnings = oak.startCameras(config);
    } catch (const kx::Sensor::ProductMismatch&) {
        // The profile kept for this MxId describes another product: ask the camera again.
        useProfile(kx::Sensor::reprobeHardwareProfile(mxid));
        warnings = oak.startCameras(config);
    }
    for (const std::string& warning : warnings) {
        consoleWarning << warning;
        consoleWarning.flush();
    }

    oak.setColorExposure(settings.driver.colorExposure, settings.driver.colorIso);
    oak.setMonoExposure(settings.driver.monoExposure, settings.driver.monoIso);
    oak.setPowerFrequency(settings.driver.powerFrequency);
    oak.setWhiteBalance(settings.driver.whiteBalance);

    updateNeedsProjection();
    updateTransform();
    if (kx::Sensor::needsGravity(settings.driver))
        startAccelerometer();

    // The output records and their element types for what the started camera sends; the
    // pipeline reads the types from them.
    if (rebuildOutputs() != JIT_ERR_NONE)
        throw std::runtime_error("Jitter matrix operator internally failed");
    pipeline = std::make_unique<CapturePipeline>(*this, consoleError);
    // The model's outputs were judged as its session was made.
    postErrors(pipeline->takeModelNotices());
    kx::media::ocl_registry_set_running(key, true);
    return true;
}

bool MaxDepthSensor::closeSensor() noexcept
{
    const kx::media::ocl_object_key key = openclEntry.key();
    bool closed = closeStep([key] { kx::media::ocl_bind_device(key); });
    stopAccelerometer();
    // The pipeline reads the device's tables: it goes first.
    closed = closeStep([this] { pipeline.reset(); }) && closed;
    closed = closeStep([this] { oak.stopCameras(); }) && closed;
    closed = closeStep([key] { kx::media::ocl_registry_set_running(key, false); }) && closed;
    return closed;
}

void MaxDepthSensor::close(std::int32_t, symbol, Atoms)
{
    {
        std::unique_lock exclusive(lock);
        if (!closeSensor()) {
            consoleError << "Error closing sensor; kx.oriel is unstable";
            consoleError.flush();
        }
    }
    send(messageOutlets[1], kx::symbols::close, {longAtom(1)});
}

void MaxDepthSensor::getPorts(std::int32_t, symbol, Atoms args)
{
    try {
        std::vector<std::string> ids;
        if (args.empty())
            ids.push_back(settings.driver.idSensor);
        for (const auto& a : args)
            ids.push_back(kx::attributes::sensorIdText(a));
        // The port status of a sensor is not gathered on this system: nothing to send.
    } catch (const std::exception& e) {
        consoleError << "Port status unavailable: " << e.what();
        consoleError.flush();
    }
}

void MaxDepthSensor::getUsbIdList(std::int32_t, symbol, Atoms)
{
    std::vector<t_atom> ids;
    try {
        for (const auto& device : dai::DeviceBase::getAllAvailableDevices())
            ids.push_back(symbolAtom(gensym(device.getMxId().c_str())));
    } catch (const std::exception& e) {
        consoleError << "List of sensor ids unavailable: " << kx::utility::escapeLibraryMessage(e.what());
        consoleError.flush();
        return;
    }
    send(messageOutlets[1], kx::symbols::usbidlist, std::move(ids));
}

void MaxDepthSensor::refreshPipeline()
{
    const auto held = kx::sharedUnlessHeld(lock);
    refreshPipelineLocked();
}

void MaxDepthSensor::refreshPipelineLocked()
{
    if (pipeline)
        pipeline->refreshSettings();
}
