/*
 * Builds the device graph for one start. A GraphBuilder reads the profile's calibration, camera
 * features and sockets when it is constructed. Its build method then adds nodes in a fixed order:
 * first the Sync and its host output, then the colour camera, then the stereo pair, then the IMU
 * and finally the system logger. The Sync comes first because every camera stream is linked into
 * it. The colour size is parsed before the stereo node because depth aligned to colour takes its
 * output size from it. The returned DeviceGraph records what was added and its sizes for the rest
 * of the start.
 */
#include "sensor/DeviceGraph.h"

#include <chrono>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "depthai/common/CameraFeatures.hpp"
#include "depthai/device/CalibrationHandler.hpp"
#include "depthai/pipeline/node/ColorCamera.hpp"
#include "depthai/pipeline/node/IMU.hpp"
#include "depthai/pipeline/node/MonoCamera.hpp"
#include "depthai/pipeline/node/StereoDepth.hpp"
#include "depthai/pipeline/node/Sync.hpp"
#include "depthai/pipeline/node/SystemLogger.hpp"
#include "depthai/pipeline/node/XLinkIn.hpp"
#include "depthai/pipeline/node/XLinkOut.hpp"
#include "sensor/CameraControls.h"
#include "sensor/ColorScaling.h"
#include "sensor/ControlValue.h"
#include "sensor/MissingCameras.h"
#include "sensor/ProfileCameras.h"
#include "sensor/Resolutions.h"
#include "sensor/SensorMode.h"
#include "sensor/SensorTypes.h"
#include "sensor/StereoMesh.h"
#include "sensor/StereoValues.h"

namespace kx::Sensor {
namespace {

using kx::media::SizeBase;

// Pushed onto the graph's warnings only when the IMU node is added.
const char* const imuWarning =
    "IMU data may be corrupt due to Luxonis bug https://github.com/luxonis/depthai-core/issues";

// Sync inputs are named by one character whose code is the stream's frame type; the
// "sync" callback reads the category back from it.
std::string syncInput(kx::media::FrameType type)
{
    // The character's code is the category, so depth becomes the one-character name with code 1
    // and colour the one with code 2.
    return std::string(1, static_cast<char>(type.value()));
}

// Messages wait in no queue on their way out: the newest counts.
void linkLatest(dai::Node::Output& from, dai::Node::Input& to)
{
    // With a queue of one and no blocking, the sender drops an older message rather than stalling
    // on a slow reader.
    to.setQueueSize(1);
    to.setBlocking(false);
    from.link(to);
}

// With metadataOnly the stream carries a message's attributes without its bytes, which is how the
// stamp streams are sent.
void addOutput(dai::Pipeline& pipeline, dai::Node::Output& from, const char* stream, bool metadataOnly = false)
{
    auto out = pipeline.create<dai::node::XLinkOut>();
    out->setStreamName(stream);
    out->setMetadataOnly(metadataOnly);
    linkLatest(from, out->input);
}

// One host stream can feed several inputs; the mono control stream reaches the left and right
// cameras together.
void addInput(dai::Pipeline& pipeline, const char* stream, std::initializer_list<dai::Node::Input*> to)
{
    auto in = pipeline.create<dai::node::XLinkIn>();
    in->setStreamName(stream);
    for (auto* input : to)
        in->out.link(*input);
}

void requireColor(const HardwareCapabilities& cap)
{
    if (!cap.color)
        throw std::runtime_error(noColorCamera());
}

AlignData alignOf(const DriverSettings& settings)
{
    return static_cast<AlignData>(settings.align);
}

bool alignedToColor(AlignData align)
{
    return align == AlignData::color || align == AlignData::colorcpu;
}

// Any power frequency other than 50 Hz or 60 Hz turns anti-banding off.
dai::CameraControl::AntiBandingMode antiBanding(int powerFrequency)
{
    using Mode = dai::CameraControl::AntiBandingMode;
    return powerFrequency == powerFrequency50Hz   ? Mode::MAINS_50_HZ
           : powerFrequency == powerFrequency60Hz ? Mode::MAINS_60_HZ
                                                  : Mode::OFF;
}

// The camera sets exposure itself unless the patch named a time.
void initialExposure(dai::CameraControl& control, std::optional<std::uint32_t> exposureUs,
                     std::optional<std::uint32_t> iso)
{
    // The lock is released first so that the camera can adjust exposure itself. A manual time
    // without an ISO uses defaultIso.
    control.setAutoExposureLock(false);
    if (exposureUs)
        control.setManualExposure(*exposureUs, iso.value_or(defaultIso));
    else
        control.setAutoExposureEnable();
}

class GraphBuilder {
public:
    // The sockets found here are used later by the stereo node and the calibration lookups, and
    // the features are used for the sensor mode checks.
    GraphBuilder(dai::Pipeline& pipeline, const DriverSettings& settings, const HardwareProfile& profile)
        : pipeline_(pipeline), settings_(settings), profile_(profile), align_(alignOf(settings))
    {
        ProfileCameras cameras = profileCameras(profile.cap.custom);
        graph_.eeprom = std::move(cameras.eeprom);
        features_ = std::move(cameras.features);
        graph_.sockets = findCameraSockets(features_);
    }

    DeviceGraph build(std::string_view depthResolution, std::string_view colorResolution)
    {
        // The Sync must exist before addColorCamera and addStereoDepth run, because addToSync
        // links into sync_.
        sync_ = pipeline_.create<dai::node::Sync>();
        sync_->setSyncThreshold(syncThreshold(settings_.depthFps));
        sync_->setSyncAttempts(-1);
        addOutput(pipeline_, sync_->out, syncStream);

        // Parsed even when colour is off, because colorSize is always reported and depth aligned
        // to colour uses it as its output size.
        const Resolution colorRow = parseColorResolution(colorResolution);
        graph_.colorSize = {colorRow.width, colorRow.height};
        if (settings_.colormap != 0)
            addColorCamera(colorRow);

        const Resolution depthRow = parseDepthResolution(depthResolution);
        // Infrared is the stereo engine's rectified right picture; without it in the profile
        // the start refuses once the device is open.
        graph_.infrared = settings_.irmap != 0 && profile_.cap.ir;
        // The stereo engine is needed for the depth map, for projection or for the infrared
        // picture, which is its rectified right output.
        if (settings_.depthmap != 0 || settings_.needsProjection || graph_.infrared)
            addStereoDepth(depthRow);

        addImu();

        auto logger = pipeline_.create<dai::node::SystemLogger>();
        logger->setRate(systemLoggerRateHz);
        addOutput(pipeline_, logger->out, sysinfoStream);
        pipeline_.setXLinkChunkSize(0);
        // graph_ is moved out, so a builder serves for one build only.
        return std::move(graph_);
    }

private:
    // Into the Sync, and its stamps alone to the host.
    void addToSync(dai::Node::Output& from, kx::media::FrameType stream)
    {
        // Each stream goes to the Sync input named by its category, and its time stamps alone go
        // to its own stamp stream.
        from.link(sync_->inputs[syncInput(stream)]);
        addOutput(pipeline_, from, stampStream(stream), true);
    }

    // Three fifths of a frame: a frame of the next tick never joins the set.
    static std::chrono::nanoseconds syncThreshold(std::int32_t fps)
    {
        // At 30 fps a frame lasts 33333333 ns, which gives a threshold of 19999999 ns. An fps of
        // zero or below counts as 1, which gives 600 ms.
        const std::int64_t frame = 1000000000 / std::max<std::int64_t>(fps, 1);
        return std::chrono::nanoseconds(frame * 3 / 5);
    }

    void addColorCamera(const Resolution& row)
    {
        // Refused before any node of the colour camera is created.
        requireColor(profile_.cap);
        auto camera = pipeline_.create<dai::node::ColorCamera>();
        addInput(pipeline_, colorControlStream, {&camera->inputControl});
        camera->setFps(static_cast<float>(settings_.depthFps));
        camera->setCamera("color");
        initialExposure(camera->initialControl, controlValue(settings_.colorExposure),
                        controlValue(settings_.colorIso));
        camera->initialControl.setAntiBandingMode(antiBanding(settings_.powerFrequency));
        camera->initialControl.setSharpness(0);
        camera->initialControl.setLumaDenoise(0);
        camera->initialControl.setChromaDenoise(4);

        const auto resolution = static_cast<dai::ColorCameraProperties::SensorResolution>(row.sensorResolution);
        camera->setResolution(resolution);
        const SizeBase<int> sensor = colorSensorSize(resolution);
        findSensorMode(features_, "color", sensor.width, sensor.height);
        // Without a scaling the camera keeps its default output, with no ISP scale, video size or
        // crop set.
        if (const auto scaling = colorScaling(graph_.colorSize, sensor)) {
            camera->setIspScale(scaling->ispNumerator, scaling->ispDenominator);
            camera->setVideoSize(scaling->video.width, scaling->video.height);
            camera->setSensorCrop(scaling->cropX, scaling->cropY);
        }

        using Focus = dai::CameraControl::AutoFocusMode;
        // Align off selects continuous autofocus, align to depth is refused, and colour alignment
        // turns autofocus off on cameras that have it. With colour alignment on a camera without
        // autofocus, the focus mode is left unset.
        if (align_ == AlignData::off)
            camera->initialControl.setAutoFocusMode(Focus::CONTINUOUS_VIDEO);
        else if (align_ == AlignData::depth)
            throw std::runtime_error("Invalid or unsupported align");
        else if (alignedToColor(align_) && profile_.cap.colorAutoFocus)
            camera->initialControl.setAutoFocusMode(Focus::OFF);

        addToSync(camera->video, kx::media::FrameType::color);
        graph_.color = true;
    }

    // Depth comes from the stereo pair alone: a sensor whose depth is of another kind (time
    // of flight) has none either, and is refused by the camera it lacks.
    void requireStereoPair() const
    {
        if (!profile_.cap.depth)
            throw std::runtime_error(noStereoPair("Invalid sensor configuration", profile_.cap));
        // AUTO means the profile's features named no camera for that side, so the stereo pair
        // cannot be built.
        const std::pair<dai::CameraBoardSocket, const char*> pair[] = {{graph_.sockets.right, "right"},
                                                                       {graph_.sockets.left, "left"}};
        for (const auto& [socket, name] : pair)
            if (socket == dai::CameraBoardSocket::AUTO)
                throw std::invalid_argument(noStereoPair(fmt::format("Invalid sensor name: {}", name), profile_.cap));
    }

    void addStereoDepth(const Resolution& row)
    {
        requireStereoPair();
        auto stereo = pipeline_.create<dai::node::StereoDepth>();
        auto left = pipeline_.create<dai::node::MonoCamera>();
        auto right = pipeline_.create<dai::node::MonoCamera>();
        addInput(pipeline_, depthConfigStream, {&stereo->inputConfig});
        addInput(pipeline_, monoControlStream, {&left->inputControl, &right->inputControl});
        linkLatest(left->out, stereo->left);
        linkLatest(right->out, stereo->right);

        graph_.monoSize = {row.width, row.height};
        const auto resolution = static_cast<dai::MonoCameraProperties::SensorResolution>(row.sensorResolution);
        // Both mono cameras get the same fps and resolution and expose automatically. Only the
        // right camera's sensor mode is checked below.
        for (auto& [camera, name] : {std::pair{left.get(), "left"}, std::pair{right.get(), "right"}}) {
            camera->setFps(static_cast<float>(settings_.depthFps));
            camera->setCamera(name);
            initialExposure(camera->initialControl, std::nullopt, std::nullopt);
            camera->setResolution(resolution);
        }
        findSensorMode(features_, "right", row.width, row.height);

        stereo->setSubpixel(true);
        // Only align color (not colorcpu) moves depth onto the colour socket at colorSize, which
        // build has already set. Every other mode keeps depth at the mono size, rectified to the
        // right camera.
        if (align_ == AlignData::color) {
            requireColor(profile_.cap);
            stereo->setDepthAlign(graph_.sockets.color);
            stereo->setLeftRightCheck(true);
            stereo->setOutputSize(graph_.colorSize.width, graph_.colorSize.height);
            stereo->setOutputKeepAspectRatio(true);
            graph_.depthSize = graph_.colorSize;
        } else {
            stereo->setDepthAlign(dai::StereoDepthConfig::AlgorithmControl::DepthAlign::RECTIFIED_RIGHT);
            stereo->setLeftRightCheck(settings_.depthVisibility != 0);
            graph_.depthSize = graph_.monoSize;
        }
        // This check runs after the stereo node is configured, so a refused graph still holds
        // these nodes.
        if (alignedToColor(align_) && settings_.colormap == 0)
            throw std::runtime_error("Align to color requires color output during beta");
        stereo->initialConfig.setLeftRightCheckThreshold(leftRightCheckThreshold(settings_.depthVisibility));
        stereo->initialConfig.setConfidenceThreshold(confidenceThreshold(settings_.depthConfidence));
        stereo->setExtendedDisparity(false);
        stereo->setRectifyEdgeFillColor(0);

        // Calibration comes from the profile's EEPROM data, not from the device.
        const dai::CalibrationHandler factory(graph_.eeprom);
        const StereoMesh mesh = stereoMesh(factory, graph_.sockets, row.width, row.height);
        stereo->setMeshStep(stereoMeshStep, stereoMeshStep);
        stereo->loadMeshData(mesh.left, mesh.right);
        stereo->initialConfig.setMedianFilter(medianFilter(row.height));

        // The raw configuration is read, given its range limits and written back. The same copy is
        // kept in graph_.stereoConfig as the initial configuration.
        auto raw = stereo->initialConfig.get();
        raw.postProcessing.thresholdFilter.maxRange = maximumRange;
        // The focal length is the first entry of the right camera's intrinsic matrix at the depth
        // size, and it is paired with the CAM_C to CAM_B baseline to derive the minimum range.
        const float focal = factory.getCameraIntrinsics(graph_.sockets.right, row.width, row.height).at(0).at(0);
        const float baseline =
            factory.getBaselineDistance(dai::CameraBoardSocket::CAM_C, dai::CameraBoardSocket::CAM_B, true);
        raw.postProcessing.thresholdFilter.minRange = minimumRange(focal, baseline);
        stereo->initialConfig.set(raw);
        graph_.stereoConfig = raw;

        addToSync(stereo->depth, kx::media::FrameType::depth);
        if (graph_.infrared)
            addToSync(stereo->rectifiedRight, kx::media::FrameType::ir);
        graph_.depth = true;
    }

    void addImu()
    {
        // Gravity rotation without an IMU is refused. A skeleton or the floor output without an
        // IMU just goes without the IMU node, because the next check returns.
        if (!profile_.cap.imu && static_cast<RotateMethod>(settings_.rotateMethod) == RotateMethod::gravity)
            throw std::runtime_error("IMU feature not supported on this sensor");
        if (!profile_.cap.imu || !needsGravity(settings_))
            return;
        graph_.warnings.push_back(imuWarning);
        auto imu = pipeline_.create<dai::node::IMU>();
        imu->enableIMUSensor(dai::IMUSensor::ACCELEROMETER_RAW, accelerometerRateHz);
        // Accelerometer reports are sent in batches of at least 2 and at most 10.
        imu->setBatchReportThreshold(2);
        imu->setMaxBatchReports(10);
        addOutput(pipeline_, imu->out, imuStream);
        graph_.imu = true;
    }

    dai::Pipeline& pipeline_;
    const DriverSettings& settings_;
    const HardwareProfile& profile_;
    const AlignData align_;
    std::vector<dai::CameraFeatures> features_;
    std::shared_ptr<dai::node::Sync> sync_;
    DeviceGraph graph_;
};

} // namespace

// For example, depth plus colour gives 1 | 2 = 3, and all three streams give 7.
kx::media::FrameType DeviceGraph::expectedMask() const
{
    kx::media::FrameType mask;
    if (depth)
        mask |= kx::media::FrameType::depth;
    if (color)
        mask |= kx::media::FrameType::color;
    if (infrared)
        mask |= kx::media::FrameType::ir;
    return mask;
}

// Returns null for any other frame type, including a combination of types.
const char* stampStream(kx::media::FrameType stream)
{
    if (stream == kx::media::FrameType::depth)
        return depthStampStream;
    if (stream == kx::media::FrameType::color)
        return colorStampStream;
    if (stream == kx::media::FrameType::ir)
        return irStampStream;
    return nullptr;
}

bool needsGravity(const DriverSettings& settings)
{
    return settings.skeleton != 0 || static_cast<RotateMethod>(settings.rotateMethod) == RotateMethod::gravity ||
           settings.floorOut != 0;
}

// The builder is a temporary, so the references it holds to settings and profile do not outlive
// this call.
DeviceGraph buildDeviceGraph(dai::Pipeline& pipeline, const DriverSettings& settings,
                             const HardwareProfile& profile, std::string_view depthResolution,
                             std::string_view colorResolution)
{
    return GraphBuilder(pipeline, settings, profile).build(depthResolution, colorResolution);
}

} // namespace kx::Sensor
