// The one object through which a kx.oriel object talks to its OAK camera: the open device,
// its graph and streams, the calibration read at start and the tables derived from it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "depthai/device/DataQueue.hpp"
#include "depthai/device/Device.hpp"
#include "depthai/pipeline/Pipeline.hpp"
#include "depthai/pipeline/datatype/StereoDepthConfig.hpp"
#include "media/FourCC.h"
#include "sensor/CachedTables.h"
#include "sensor/Calibration.h"
#include "sensor/DeviceFrameTraits.h"
#include "sensor/HardwareProfile.h"
#include "sensor/SensorTypes.h"
#include "sensor/Settings.h"
#include "sensor/StartupWatch.h"
#include "sensor/StreamWatch.h"

namespace kx::Sensor {

namespace Model {
class BodyTrackingModel;
}

// The camera that opened is another product than its hardware profile says: a profile
// kept from before that no longer fits, to be probed again. Its text names the product.
class ProductMismatch : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The start request, built on the stack by the object's open from its own attributes.
struct DeviceConfig {
    std::string_view depthResolution; // "WIDTHxHEIGHT"
    std::string_view colorResolution;
    kx::media::FourCC colorFourCC;    // travels with the request; the start reads the sizes only
    std::string_view syncMode;
};

// What a started camera has to tell since it was last asked, each thing once.
struct DeviceNews {
    // The device closed itself (unplugged, its link lost): once per start.
    bool lost = false;
    // The chosen streams gone silent (StreamWatch).
    media::FrameType silent;
    // Nothing at all came from the device for over StreamWatch::deviceSilence.
    bool sentNothing = false;
    // Nonzero: the sets lag behind their frames' stamps by over this many whole seconds
    // (StreamWatch).
    std::chrono::seconds setsLate{0};
    // The device's, when there is news.
    std::string mxId;
    // The warnings of the camera's malformed frames, whose sets the owner's pipeline gave up;
    // the owner adds them from its pipeline.
    std::vector<std::string> malformedFrames;
    // The errors of the model outputs the owner's pipeline does not send, found in a result;
    // the owner adds them from its pipeline too.
    std::vector<std::string> outputsLeftOut;
};

// Idle until the cameras start, idle again once they stop. It takes no lock of its own: the
// owner's lock guards `started` and the streams, held exclusively to start and stop the
// cameras and shared while the owner takes the news or its handlers send controls and
// stereo settings through the calls below, which check themselves that the camera runs and
// has the stream. The owner's accelerometer poller reads the device without that lock: the
// owner starts it after the cameras and joins it before it stops them.
class Oak {
public:
    using Config = DeviceConfig;
    // Makes the body-tracking model for a start from the calibration just read. Body
    // tracking lives above the driver: the owner hands the maker down.
    using BodyModelMaker = std::function<std::shared_ptr<Model::BodyTrackingModel>(const Calibration&)>;

    // `settings` is the owner's record and outlives the Oak. Without `makeBodyModel` a start
    // with @skeleton or @playermap makes no model.
    explicit Oak(const DriverSettings* settings, BodyModelMaker makeBodyModel = {}) noexcept
        : settings(settings), makeBodyModel(std::move(makeBodyModel))
    {
    }
    // Stops the cameras first: the streams' threads call into the object.
    ~Oak();
    Oak(const Oak&) = delete;
    Oak& operator=(const Oak&) = delete;

    // Builds the graph for the settings and `hardwareProfile`, opens the camera of
    // @idsensor, checks that it is the profile's product (ProductMismatch, before the graph
    // built for the profile goes to it), starts the graph and watches the device's log for `startupWatchPeriod`,
    // reads the calibration, connects the streams and, with @skeleton or @playermap, makes
    // the body-tracking model. Returns the warnings to post, in
    // order; an error stops the cameras again and passes on. While started: nothing, no
    // warnings.
    std::vector<std::string> startCameras(const Config& config);
    // Back to idle: streams, device, store, graph, calibration, tables and the body-tracking
    // model. Safe when idle.
    void stopCameras();

    // Camera controls while started: false (or nothing) when idle or the stream is not open.
    // They never wait for the device: one its stream cannot queue throws (controlNotQueued).
    // The settings' exposure (microseconds) and ISO are brought into the controls' range;
    // no exposure means automatic exposure, no ISO the default sensitivity.
    bool setColorExposure(std::optional<std::int64_t> exposureUs, std::optional<std::int32_t> iso);
    bool setMonoExposure(std::optional<std::int64_t> exposureUs, std::optional<std::int32_t> iso);
    void setWhiteBalance(std::optional<std::int32_t> kelvin);
    bool setPowerFrequency(int powerFrequency);
    // The colour lens (no focus: continuous auto-focus). Throws std::invalid_argument
    // "Camera is fixed-focus; unable to change focus" on a started camera whose profile has
    // no auto-focus colour camera.
    bool setColorFocus(std::optional<float> focus);

    // The stereo settings kept from the start, changed and sent while started: @depthvis
    // (mm) as the left-right check and its threshold, @depthconf as the confidence threshold.
    // False (nothing changed) while idle or without the stereo stream; a failing send keeps
    // the settings kept and passes on.
    bool setDepthVisibility(std::int32_t depthVisibility);
    bool setDepthConfidence(float depthConfidence);

    // The projectors, 0 to 1, while a device is open (the start switches them before
    // `started` is set) and only when `hardwareProfile` has depth illuminators.
    void setIrDotBrightness(float intensity);
    void setIrFloodBrightness(float intensity);

    // Nothing while idle.
    DeviceNews takeNews();

    // The newest accelerometer sample as the direction of gravity in the camera's frame; no
    // value while the inertial stream is not open or has nothing new.
    std::optional<Eigen::Vector3d> readGravity();

    // The point-cloud ray table for the sensor's pose; nothing while idle.
    void updatePointCloudLUT(AlignData align, const Eigen::Transform<float, 3, Eigen::Affine>& transform);
    // Empties the undistortion maps and the ray table.
    void resetCachedTables();

    // Read on every operation, never written here.
    const DriverSettings* settings;
    // Written by the start and the stop alone; see the owner's lock above.
    bool started = false;
    // How long after the graph starts the device's warnings are gathered and its errors fail
    // the start.
    std::chrono::milliseconds startupWatchPeriod = StartupWatch::period;
    std::unique_ptr<dai::Device> device;
    dai::Pipeline pipeline;
    Calibration calibration;
    // The undistortion maps, the point-cloud ray table and its translation, under their own
    // reader/writer lock, which is the Oak's cache lock: held exclusively only to exchange
    // finished tables, shared by the pipeline stages that read them.
    CachedTables cache;
    // The opened device's profile, set by the owner when it opens the device; the settings
    // record does not carry it.
    HardwareProfile hardwareProfile;
    std::unique_ptr<DeviceFrameStore> deviceStore;
    // Told by the streams' callbacks what arrived, while started.
    std::unique_ptr<StreamWatch> streamWatch;
    // The host's clock, by which the watch times silence and late sets; set before the start.
    StreamWatch::Clock clock = &std::chrono::steady_clock::now;
    // The started device's MxId.
    std::string mxId;
    std::atomic<bool> lossReported{false};
    std::shared_ptr<dai::DataOutputQueue> syncQueue;         // "sync": synchronised frame groups
    // The stamp streams of the streams into the Sync ("depthStamps"...).
    struct StampQueue {
        media::FrameType stream;
        std::shared_ptr<dai::DataOutputQueue> queue;
    };
    std::vector<StampQueue> stampQueues;
    std::shared_ptr<dai::DataInputQueue> depthConfigQueue;   // "depthConfig": stereo settings
    std::shared_ptr<dai::DataInputQueue> monoControlQueue;   // "monoControl": both mono cameras
    std::unique_ptr<dai::StereoDepthConfig> stereoConfig;    // the stereo settings sent at start
    std::shared_ptr<dai::DataInputQueue> colorControlQueue;  // "colorControl"
    std::shared_ptr<dai::DataOutputQueue> imuQueue;          // "imu": accelerometer reports
    std::shared_ptr<dai::DataOutputQueue> sysinfoQueue;      // "sysinfo": device system information
    BodyModelMaker makeBodyModel;
    // While started with body tracking on; the pipeline shares it.
    std::shared_ptr<Model::BodyTrackingModel> bodyModel;
};

} // namespace kx::Sensor
