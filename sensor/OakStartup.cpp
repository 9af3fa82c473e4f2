// Starting and stopping the cameras: the graph goes to the device, the device's first
// moments are watched, and the streams are connected to the host.
#include "sensor/Oak.h"

#include <stdexcept>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "depthai/pipeline/datatype/CameraControl.hpp"
#include "sensor/CameraControls.h"
#include "sensor/DeviceCallbacks.h"
#include "sensor/DeviceGraph.h"
#include "sensor/DeviceSelection.h"
#include "sensor/HostStream.h"
#include "sensor/MissingCameras.h"
#include "sensor/StartupWatch.h"
#include "sensor/UndistortMaps.h"
#include "utility/ControlCharacters.h"

namespace kx::Sensor {
namespace {

std::optional<std::string> bootloaderWarning(dai::DeviceBase& device)
{
    // Older factory bootloaders fail to boot or restart now and then.
    const dai::Version advised(0, 0, 28);
    const auto version = device.getBootloaderVersion();
    if (version && *version < advised)
        return fmt::format("Luxonis advises updating factory bootloader {} to {}+ for boot/restart fixes",
                           version->toString(), advised.toString());
    return std::nullopt;
}

bool slowUsb(dai::UsbSpeed speed)
{
    return speed == dai::UsbSpeed::LOW || speed == dai::UsbSpeed::FULL || speed == dai::UsbSpeed::HIGH;
}

// The device refuses a mesh that does not fit the mono size by its text only, so that
// refusal names the size.
void startGraph(dai::Device& device, const dai::Pipeline& pipeline, kx::media::SizeBase<int> monoSize)
{
    try {
        device.startPipeline(pipeline);
    } catch (const std::exception& e) {
        if (std::string_view(e.what()).find("Mesh size") != std::string_view::npos)
            throw std::invalid_argument(fmt::format("Invalid resolution {}{}{}", "depth", " ",
                                                    fmt::format("{}x{}", monoSize.width, monoSize.height)));
        throw;
    }
}

// The streams to the host get their options the moment the graph runs, so that the
// start-up watch (16 groups arrive within 267 ms at 60 fps) does not hold them.
void takeOutputStreams(Oak& oak, const DeviceGraph& graph)
{
    oak.syncQueue = takeHostStream(*oak.device, syncStream);
    for (const auto& stream : {kx::media::FrameType::depth, kx::media::FrameType::color, kx::media::FrameType::ir})
        if (graph.expectedMask().any(stream))
            oak.stampQueues.push_back({stream, takeHostStream(*oak.device, stampStream(stream))});
    oak.sysinfoQueue = takeHostStream(*oak.device, sysinfoStream);
    if (graph.imu)
        oak.imuQueue = takeHostStream(*oak.device, imuStream);
}

bool alignedToColor(AlignData align)
{
    return align == AlignData::color || align == AlignData::colorcpu;
}

} // namespace

Oak::~Oak()
{
    stopCameras();
}

std::vector<std::string> Oak::startCameras(const Config& config)
{
    if (started)
        return {};
    // What a refused start left behind is not built upon.
    pipeline = dai::Pipeline();
    DeviceGraph graph = buildDeviceGraph(pipeline, *settings, hardwareProfile, config.depthResolution,
                                         config.colorResolution);
    if (graph.depth) {
        // A copy of its own: the library's configurations may share their settings when copied.
        stereoConfig = std::make_unique<dai::StereoDepthConfig>();
        stereoConfig->set(graph.stereoConfig);
    }
    std::vector<std::string> warnings = std::move(graph.warnings);
    const auto align = static_cast<AlignData>(settings->align);

    try {
        const std::string& id = settings->idSensor;
        device = std::make_unique<dai::Device>(pipeline.getOpenVINOVersion(), findDevice(id));
        device->addLogCallback([id](dai::LogMessage message) { onDeviceLog(id, message); });
        mxId = device->getMxId();
        lossReported = false;
        // A graph built for another product would fail on the camera for reasons of its own.
        const std::string product = productToken(device->getProductName());
        if (product != hardwareProfile.token)
            throw ProductMismatch("@hardware or @idsensor not compatible with found sensor " +
                                  utility::escapeControlCharacters(product));
        if (auto warning = bootloaderWarning(*device))
            warnings.push_back(std::move(*warning));
        {
            // What the device logs in its first moments: its warnings are passed on, its
            // first error fails the start.
            StartupWatch watch;
            ScopedLogCallback watching(*device, watch.callback());
            startGraph(*device, pipeline, graph.monoSize);
            takeOutputStreams(*this, graph);
            watch.wait(std::chrono::steady_clock::now() + startupWatchPeriod);
            watching.reset();
            auto seen = watch.result();
            if (!seen.error.empty())
                throw std::runtime_error(seen.error);
            for (auto& warning : seen.warnings)
                warnings.push_back(std::move(warning));
        }

        // The graph's SystemLogger reports instead.
        device->setSystemInformationLoggingRate(0);
        if (slowUsb(device->getUsbSpeed()))
            warnings.emplace_back("USB connection slow; less than 5 Gbps");

        // Blocks of cameras that are off keep no size.
        const kx::media::SizeBase<int> colorSize = graph.color ? graph.colorSize : kx::media::SizeBase<int>{};
        readCalibration(calibration, device->readCalibration(), align, graph.sockets, graph.depthSize, colorSize);
        if (settings->undistort != 0)
            rebuildUndistortMaps(calibration, cache, settings->undistortScale, settings->flipX.load(), align);

        deviceStore = std::make_unique<DeviceFrameStore>("input ", graph.expectedMask());
        streamWatch = std::make_unique<StreamWatch>(graph.expectedMask(), clock);
        // The store and the watch are looked up at each group: the callback outlives neither,
        // as the device and its threads go first when the cameras stop.
        syncQueue->addCallback([this](std::shared_ptr<dai::ADatatype> message) {
            onSyncMessage(*deviceStore, *streamWatch, message);
        });
        for (const auto& [stream, queue] : stampQueues)
            queue->addCallback([this, stream = stream](std::shared_ptr<dai::ADatatype> message) {
                onFrameStamp(*streamWatch, stream, message);
            });

        if (graph.depth) {
            depthConfigQueue = device->getInputQueue(depthConfigStream);
            monoControlQueue = device->getInputQueue(monoControlStream);
            setIrDotBrightness(settings->irDot);
            setIrFloodBrightness(settings->irFlood);
        }
        if (graph.color) {
            colorControlQueue = device->getInputQueue(colorControlStream);
            // Aligned pictures need the lens where it was calibrated.
            if (alignedToColor(align) && hardwareProfile.cap.colorAutoFocus) {
                dai::CameraControl focus;
                focus.setManualFocus(graph.eeprom.cameraData.at(graph.sockets.color).lensPosition);
                sendCameraControl(true, colorControlQueue, focus);
            }
        }
        if (settings->irmap != 0 && !hardwareProfile.cap.ir)
            throw std::runtime_error(noInfrared(graph.sockets, hardwareProfile.cap));
        // The id as the device was opened with it; @verbose as it is at each report.
        sysinfoQueue->addCallback(
            [this, id, verbose = &settings->verbose](std::shared_ptr<dai::ADatatype> message) {
                // The device's heartbeat, beside which a stream that stopped shows.
                onDeviceMessage(*streamWatch, message);
                onSystemInformation(id, verbose->load() != 0, message);
            });
        if (bodyTrackingOn(*settings) && makeBodyModel)
            bodyModel = makeBodyModel(calibration);
        started = true;
        return warnings;
    } catch (...) {
        stopCameras();
        throw;
    }
}

void Oak::stopCameras()
{
    // The streams first, the device (which joins the threads that run their callbacks)
    // next, and only then the store those callbacks fill.
    syncQueue.reset();
    stampQueues.clear();
    depthConfigQueue.reset();
    monoControlQueue.reset();
    stereoConfig.reset();
    colorControlQueue.reset();
    imuQueue.reset();
    sysinfoQueue.reset();
    device.reset();
    deviceStore.reset();
    streamWatch.reset();
    mxId.clear();
    pipeline = dai::Pipeline();
    calibration = Calibration();
    resetCachedTables();
    bodyModel.reset();
    started = false;
}

} // namespace kx::Sensor
