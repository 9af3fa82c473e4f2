// The kx.oriel object: one per box, inside the box's Jitter object.
#pragma once

#include "external/AnimationNode.h"
#include "external/ConsentedFirmwareUpdate.h"
#include "external/InstanceName.h"
#include "external/ObjectLock.h"
#include "external/OutputDictionary.h"
#include "external/OutputFormats.h"
#include "external/SensorSettings.h"
#include "max/ConsoleStream.h"
#include "max/JitMopCpp6.h"
#include "max/MaxCppBase.h"
#include "media/Capture.h"
#include "media/OclImgProcessor.h"
#include "media/OclRegistration.h"
#include "media/UMatmeta.h"
#include "sensor/AccelerometerPoller.h"
#include "sensor/Oak.h"
#include "sensor/Resolutions.h"
#include "tracking/TrackedSkeletons.h"

#include <Eigen/Geometry>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kx::Sensor {
template <class Owner, class Log>
class Pipeline;
} // namespace kx::Sensor

// Threads and locks
//
// Threads. The host's main thread makes and frees the object and runs every attribute
// handler (the attributes defer their sets to it), and open, read and close (sent from the
// scheduler thread, they are deferred to it); the other messages (bang, firmware, getports,
// getusbidlist) run on the main or the scheduler thread. The device
// library's threads fill the device's frame-set store and tell its stream watch what
// arrived, which a bang asks under the object lock; the pipeline's workers run its stages
// and fill its output store; while the sensor is open and a setting needs the gravity, the
// accelerometer poller's thread reads it and recomposes the pose.
//
// Locks, in the order a thread takes them: never one while it holds a later one.
// 1. outputMutex (recursive): lastOutput and the matrix records, held by a bang while it
//    sends them, by open and an output rebuild while they replace them, and by the
//    destructor.
// 2. lock, the object lock. Exclusive for the whole of open, read, close, the destructor and
//    an output rebuild: they start and stop the device and replace the pipeline and the
//    records. Shared by a bang while it feeds and drains the pipeline, and by a handler
//    while it reads the device (whether it is started, its control queues, its calibration
//    and tables) or stores a setting that open reads:
//    - a setting refused while open: from the test of the device to the store
//      (storeWhileClosed), so that open never starts with half a change, nor a change lands
//      in an open sensor;
//    - a live camera or stereo control: from the test of the device to the store, so that
//      the value is sent to the device that runs, or stored for the next open;
//    - the undistortion settings, a pose update and an undistortion rebuild: for their run.
//    The host may call a handler back on the thread that holds the lock exclusively (open
//    sets @idsensor through the host): there the handler takes nothing
//    (kx::sharedUnlessHeld). Held shared, it is never asked for again on that thread, since
//    a waiting open would deadlock it: a handler lets it go before it rebuilds the outputs,
//    sets another attribute or tells the pipeline of a change.
// 3. poseMutex: the pose attributes, the orientation and the internal node, by the pose
//    update on the main thread and on the poller's.
// 4. The locks of the layers below: the device's cache lock, the stores, the OpenCL
//    registry.
// Nothing goes out of an outlet while the object lock is held, since the patch may answer
// with open, close or bang; a handler's refusals are posted after it lets the lock go. The
// poller's thread and the pipeline's stages take no object lock: close waits for them while
// it holds the lock exclusively. The stages read what may change while they run from the
// pipeline's own copies, which the thread that changed it renews (refreshPipeline), and
// only @flipx and the infrared gamma's inverse from the object. Settings that they, the
// device library's threads or a handler outside the lock read while another thread writes
// them are atomic (@flipx, @onlyplayers, @verbose, the projection need, the infrared gamma's
// inverse, the output types).
class MaxDepthSensor : public kx::max::MaxCppBase<MaxDepthSensor>,
                       public kx::max::JitMopCpp6<MaxDepthSensor, cv::UMatmeta> {
public:
    using Settings = kx::SensorSettings;
    using Atoms = kx::max::Atoms;
    using symbol = kx::max::symbol;
    // A finished result set: the images and the tracked skeletons of one frame set.
    using OutputSet = kx::Sensor::Capture<cv::UMatmeta, std::shared_ptr<kx::Sensor::trackedSkeletons_t>>;
    // A result set with the dictionary of its inference outputs: they go out together.
    struct SentSet {
        OutputSet set;
        std::shared_ptr<const kx::max::Dictionary> dictionary;
    };
    // The capture pipeline of an open sensor, posting its failure on the error stream.
    using CapturePipeline = kx::Sensor::Pipeline<MaxDepthSensor, kx::utility::logger>;

    MaxDepthSensor(symbol className, Atoms args);
    ~MaxDepthSensor();

    // Box-level methods.
    void bang(std::int32_t inlet);
    t_max_err notify(t_symbol* s, t_symbol* msg, void* sender, void* data);
    void assist(long io, long index, char* text);

    // Sends the set's skeletons on the message outlet in the form of @skeletonformat; a set
    // without skeletons sends nothing, not even its time. A set just taken (`announce`)
    // tells first of the arrivals and departures it carries, then of its own; a set sent
    // again tells only where its people are, the patch having heard the rest.
    void outputSkeletons(const OutputSet& set, bool announce);
    // Lends the set's images to the matrix outputs and sends, from the last matrix outlet to
    // the first, `jit_matrix` for each output that holds a frame, with @timestamp the time of
    // that frame.
    void outputMatrices(const OutputSet& set);

    // Messages.
    void open(std::int32_t inlet, symbol message, Atoms args);
    void close(std::int32_t inlet, symbol message, Atoms args);
    void getPorts(std::int32_t inlet, symbol message, Atoms args);
    void getUsbIdList(std::int32_t inlet, symbol message, Atoms args);
    void firmware(std::int32_t inlet, symbol message, Atoms args);
    // The rows of `firmware version ID`, as symbols.
    std::vector<std::vector<kx::max::atom>> firmwareVersions(const kx::max::atom& id);
    // Refuses the firmware message `form` for the camera this box has open: this box holds
    // it, so nothing else would find it.
    void refuseOwnOpenCamera(const kx::max::atom& id, std::string_view form);
    // Whether `id` names the open camera, by its MxId, its name or the id it was opened with;
    // with the object lock held.
    bool namesOpenCamera(std::string_view id) const;
    // Stops the poller, the pipeline and the device, in that order, with the object lock
    // held exclusively by the caller: false when a step threw. Never throws.
    bool closeSensor() noexcept;

    static std::optional<std::pair<std::int32_t, std::int32_t>> parseResolution(std::string_view text)
    {
        return kx::parseResolution(text);
    }
    static kx::Resolution parseDepthResolution(std::string_view text) { return kx::parseDepthResolution(text); }
    static kx::Resolution parseColorResolution(std::string_view text) { return kx::parseColorResolution(text); }

    // Registers the attributes, category by category, and the messages.
    static void defineClass(t_class* maxClass, void* jitClass);

    // The sensor is open while its device is started; asked with the object lock held.
    bool isOpen() const noexcept { return oak.started; }
    bool verbose() const noexcept { return settings.driver.verbose.load() != 0; }

    // The rule of the settings that take effect when the sensor opens: true while it is open,
    // after posting "<attribute>: Read-only while sensor is open" when @verbose is on. Only a
    // gate: the sensor may open as soon as it answers, so a setter stores with
    // storeWhileClosed.
    bool refusedWhileOpen(std::string_view attribute);
    // A value refused without an error: -1, and "<attribute>: <reason>" on the warning
    // stream when @verbose is on.
    t_max_err refuse(std::string_view attribute, std::string_view reason);

    // Attribute handlers of their own: setters return 0 for a taken or unchanged value and
    // -1 for a refused one; getters give the values to report.
    // Outputs.
    t_max_err setColormap(Atoms args);
    std::vector<kx::max::atom> getColormap() const;
    t_max_err setColorType(Atoms args);
    t_max_err setDepthmap(Atoms args);
    t_max_err setDepthType(Atoms args);
    t_max_err setIrmap(Atoms args);
    t_max_err setIrType(Atoms args);
    t_max_err setPlayermap(Atoms args);
    t_max_err setPointcloud(Atoms args);
    t_max_err setSkeleton(Atoms args);
    t_max_err setAlign(Atoms args);
    std::vector<kx::max::atom> getAlign() const;
    t_max_err setDepthmapRes(Atoms args);
    t_max_err setColormapRes(Atoms args);
    // Tracking and the pictures' adjustments.
    t_max_err setOnlyPlayers(Atoms args);
    t_max_err setOrientFormat(Atoms args);
    t_max_err setPosConfidence(Atoms args);
    t_max_err setIrGamma(Atoms args);
    t_max_err setRotateMethod(Atoms args);
    std::vector<kx::max::atom> getRotateMethod() const;
    t_max_err setSkeletonFormat(Atoms args);
    std::vector<kx::max::atom> getSkeletonFormat() const;
    t_max_err setFlipX(Atoms args);
    std::vector<kx::max::atom> getFlipX() const;
    t_max_err setUndistort(Atoms args);
    t_max_err setUndistortScale(Atoms args);
    t_max_err setSmoothing(Atoms args);
    std::vector<kx::max::atom> getSmoothing() const;
    std::vector<kx::max::atom> getAccel() const;
    // Device and start-up.
    t_max_err setDepthFps(Atoms args);
    t_max_err setDepthDelay(Atoms args);
    t_max_err setSyncDelay(Atoms args);
    t_max_err setSyncMode(Atoms args);
    t_max_err setIdSensor(Atoms args);
    t_max_err setIndicator(Atoms args);
    t_max_err setMount(Atoms args);
    t_max_err setPipeline(Atoms args);
    std::vector<kx::max::atom> getPipeline() const;
    t_max_err setTranscoder(Atoms args);
    std::vector<kx::max::atom> getTranscoder() const;
    t_max_err setSkelModel(Atoms args);
    t_max_err setMlModel(Atoms args);
    // Live camera and stereo controls.
    t_max_err setWhiteBalance(Atoms args);
    std::vector<kx::max::atom> getWhiteBalance() const;
    t_max_err setColorExposure(Atoms args);
    std::vector<kx::max::atom> getColorExposure() const;
    t_max_err setMonoExposure(Atoms args);
    std::vector<kx::max::atom> getMonoExposure() const;
    t_max_err setColorFocus(Atoms args);
    std::vector<kx::max::atom> getColorFocus() const;
    t_max_err setPowerFrequency(Atoms args);
    t_max_err setIrDot(Atoms args);
    t_max_err setIrFlood(Atoms args);
    t_max_err setDepthVisibility(Atoms args);
    t_max_err setDepthConfidence(Atoms args);
    // Compute devices.
    t_max_err setOpenCL(Atoms args);
    std::vector<kx::max::atom> getOpenCL() const;
    t_max_err setSkelCompute(Atoms args);
    std::vector<kx::max::atom> getSkelCompute() const;
    t_max_err setMlCompute(Atoms args);
    std::vector<kx::max::atom> getMlCompute() const;
    t_max_err setMlInput(Atoms args);
    std::vector<kx::max::atom> getMlInput() const;
    // The pose: each setter recomposes it.
    t_max_err setPosition(Atoms args);
    t_max_err setRotate(Atoms args);
    t_max_err setQuat(Atoms args);
    t_max_err setRotateXyz(Atoms args);
    t_max_err setScale(Atoms args);
    t_max_err setParentPos(Atoms args);
    t_max_err setParentQuat(Atoms args);
    t_max_err setParentScale(Atoms args);
    t_max_err setAnim(Atoms args);
    t_max_err setDistMeter(Atoms args);
    // The floor, the player filter and the names, which leave the pose alone.
    t_max_err setFloorOut(Atoms args);
    t_max_err setFloorOnBang(Atoms args);
    t_max_err setDepthOnlyPlayers(Atoms args);
    t_max_err setIdVantle(Atoms args);
    t_max_err setName(Atoms args);

    // Makes the message and dump outlets, the matrix operator and `outputCount` matrix
    // outputs with their outlets: 0, or -1 when the host refuses a step.
    std::int32_t setupOutlets(std::int32_t outputCount);
    // The info of each matrix output from the output attributes; empty when the host refuses
    // a default info.
    std::vector<t_jit_matrix_info> mopOutputInfos() const;
    // Rebuilds the matrix outputs and their element types after an output attribute changed,
    // under the object lock, so that no bang uses a record while it is replaced: 0, or -1
    // (reported on the error stream) when the outputs could not be rebuilt.
    std::int64_t updateMOPAttributes();

    // Recomputes whether depth must be projected into another camera or into space, after
    // a setting it depends on changed.
    void updateNeedsProjection();

    // Composes the pose from the rotation attributes, the tilt, the scale, @flipx and
    // @distmeter in the internal node, and publishes the sensor's transforms and orientation
    // in the settings. Runs on the Max thread and on the accelerometer's; one at a time.
    // std::runtime_error when the node refuses a value.
    void updateTransform();
    // Tells the box's listeners that the attribute changed: 0, or -2 for an unknown name.
    t_max_err notifyAttributeChanged(t_symbol* attribute);

    // The accelerometer poller's thread, binding the object's OpenCL context, reading
    // `read` (the device's gravity without one), publishing @accel and, with @rotatemethod
    // gravity, recomposing the pose. A running poller is replaced.
    void startAccelerometer();
    void startAccelerometer(kx::Sensor::AccelerometerPoller::Read read);
    // Joins the thread; @accel reads level and the tilt is none again.
    void stopAccelerometer() noexcept;

    Settings settings;
    kx::utility::logger consolePost;
    kx::utility::logger consoleWarning;
    kx::utility::logger consoleError;
    kx::utility::logger consoleObtrusive;
    kx::Sensor::Oak oak;
    // The day, the progress display and the waits of firmware updates.
    kx::FirmwareServices firmwareServices;

    t_symbol* hardware;
    t_symbol* syncMode;
    // @name, held by this box alone.
    kx::InstanceName name;
    // The object's OpenCL registry entry, under a key fixed at creation: renaming @name
    // moves nothing.
    kx::media::ocl_registration openclEntry;
    t_symbol* depthmapRes;
    t_symbol* colormapRes;
    kx::ObjectLock lock;
    // The image element type of each matrix output, as its frames are converted; replaced by
    // an output rebuild, after which the pipeline copies them again.
    std::vector<std::atomic<std::int32_t>> outputTypes;
    std::int32_t unique = 0;
    std::int32_t distMeter = 1;
    // The units of @distmeter; the pipeline copies the depth scale when it is built and
    // renewed.
    std::atomic<float> mmToUnits{0.001f};
    std::atomic<float> unitsToMm{1000.0f};
    std::atomic<float> unitsToMeters{1.0f};
    // The matrix types of @type, @colortype and @irtype, which change while the sensor runs.
    std::atomic<t_symbol*> depthType;
    std::atomic<t_symbol*> colorType;
    std::atomic<t_symbol*> irType;
    // The object's OpenCL kernels; the @opencl setter replaces it after a device change.
    kx::media::ocl_img_processor imageProcessor{false};
    std::atomic<float> posConfidence{0.5f};
    t_symbol* anim;
    kx::OwnedHostObject animNode;
    method animNodeUpdate = nullptr;
    // The rotation attributes' orientation (x, y, z, w).
    std::array<double, 4> orientation{0.0, 0.0, 0.0, 1.0};
    // Held by every pose update and by the setters while they store what it reads (the
    // pose attributes, the orientation, @distmeter) and write the node. The settings that
    // are refused while the sensor is open are read without it: the poller runs only then.
    std::mutex poseMutex;
    // Exists while the sensor is open; replaced and reset under the object lock held
    // exclusively, used under it held shared.
    std::unique_ptr<CapturePipeline> pipeline;
    // The output lock: the result set sent last and the matrix records while a bang sends
    // them or an output rebuild replaces them. Recursive, because a patch may answer a
    // matrix with a message that rebuilds the outputs or opens the sensor again.
    std::recursive_mutex outputMutex;
    // Sent again when no newer result is ready, also after close and the next open until the
    // first new result replaces it.
    SentSet lastOutput;
    // After everything its thread uses, so it goes first.
    std::unique_ptr<kx::Sensor::AccelerometerPoller> poller = std::make_unique<kx::Sensor::AccelerometerPoller>();

private:
    static constexpr std::string_view readOnlyWhileOpen = "Read-only while sensor is open";

    // What the output attributes ask of each matrix output.
    kx::OutputFormats outputFormats() const;
    // The rebuild itself, with the object lock held or the object not yet shared: the
    // wrapper's error code; the exceptions of a record's construction pass on.
    t_jit_err rebuildOutputs();

    // The steps of open after its refusals: false when @idsensor refused the id given (its
    // setter has said why); every exception passes on.
    bool openSensor(Atoms args);
    // `open ID` to a box open on another camera changes nothing: the patch is told, whatever
    // @verbose.
    void warnOfOtherCamera(Atoms args);
    // Tells the pipeline that a setting it reads on every set changed, when there is one;
    // with the object lock already held, or taking it shared.
    void refreshPipeline();
    void refreshPipelineLocked();
    // Under the object lock held shared, false while the sensor is not open: hands the
    // device's newest set to the pipeline, and takes what the device has to tell.
    bool pushNewest(kx::Sensor::DeviceNews& news);
    // Posts a lost device as an error and silent streams as a warning; with no lock held.
    void reportDeviceNews(const kx::Sensor::DeviceNews& news);
    // Each text as an error of its own.
    void postErrors(const std::vector<std::string>& errors);
    // Under the object lock held shared: the newest result out of the pipeline, an empty
    // set when none is finished, nothing while the sensor is not open.
    std::optional<OutputSet> takeResult();
    // Sends a result just taken out of the box, or the last one again when it is empty;
    // with the output lock held.
    void sendResult(OutputSet result);
    // A deprecated alias: warns every time, then sets the attribute that replaced it.
    t_max_err forwardDeprecated(std::string_view alias, t_symbol* target, Atoms args);
    // Chooses the inference provider and device of @skelcompute or @mlcompute.
    t_max_err setInference(Atoms args, const char* attribute, std::string_view& provider, std::string_view& device);

    // What storeWhileClosed did. It stands for the handler's answer (the refusal's -1, else
    // 0), so that a handler returns it as it is.
    struct StoreResult {
        t_max_err error = 0;
        // The store ran and changed the setting.
        bool stored = false;
        operator t_max_err() const noexcept { return error; }
    };
    // Runs `store` while the sensor is closed, keeping it closed until `store` returns (the
    // object lock held shared): stored, or as `store` says when it returns whether it
    // stored (false: the value was in place); or, while it is open, nothing run and the
    // refusal of refusedWhileOpen, posted once the lock is let go.
    template <class Store>
    StoreResult storeWhileClosed(std::string_view attribute, Store store)
    {
        {
            const auto held = kx::sharedUnlessHeld(lock);
            if (!isOpen()) {
                if constexpr (std::is_void_v<std::invoke_result_t<Store&>>) {
                    store();
                    return {0, true};
                } else {
                    return {0, store()};
                }
            }
        }
        return {refuse(attribute, readOnlyWhileOpen), false};
    }
    // A setting that takes effect when the sensor opens: the same value first (0, even while
    // open), then the refusal while open; otherwise stores the value.
    template <class V>
    t_max_err changeWhileClosed(std::string_view attribute, V& field, std::type_identity_t<V> value)
    {
        if (value == field)
            return 0;
        return storeWhileClosed(attribute, [&] { field = std::move(value); });
    }
    // A stereo setting: the same value first; otherwise stored, whatever the device then
    // does with it, and sent by `send` to a started device, which stays as it is meanwhile.
    template <class V, class Send>
    t_max_err changeStereo(V& field, std::type_identity_t<V> value, Send send)
    {
        if (value == field)
            return 0;
        const auto held = kx::sharedUnlessHeld(lock);
        field = value;
        send(value);
        return 0;
    }
    // An output setting: as changeWhileClosed, then the projection need and, with `rebuild`,
    // the outputs.
    t_max_err changeOutput(std::string_view attribute, std::int32_t& field, std::int32_t value, bool rebuild = true);
    // @type, @colortype, @irtype: one of `offered` (another is refused), the same value first; `check` may raise
    // before the new type is stored; then the outputs.
    template <class Check>
    t_max_err changeOutputType(std::string_view attribute, std::atomic<t_symbol*>& field, Atoms args,
                               std::span<const std::string_view> offered, Check check);
    // A camera's exposure and ISO: stored once sent (or while there is nothing to send to).
    t_max_err changeExposure(Atoms args, const char* attribute, std::optional<std::int64_t>& exposure,
                             std::optional<std::int32_t>& iso,
                             bool (kx::Sensor::Oak::*send)(std::optional<std::int64_t>, std::optional<std::int32_t>));
    // @skelmodel, @mlmodel: a symbol's path, made lexically normal.
    t_max_err changeModel(Atoms args, std::string_view attribute, std::filesystem::path& model);
    // The undistortion maps for a new scale or flip while @undistort is on, rebuilt from the
    // device's calibration (nothing while it has none). With the object lock held, so that
    // open and close keep away until the maps are in place.
    void rebuildUndistortMapsIfOn(double scale, bool flip);

    // The pose update with poseMutex held.
    void composePose();
    // Stores a new orientation with the rotation attribute that was set and the views it
    // changes, then notifies those views and recomposes the pose.
    void storeRotation(const std::array<double, 4>& orientation, t_symbol* set);
    // A parent pose value handed to the internal node.
    t_max_err setParent(Atoms args, t_symbol* attribute, std::size_t count);
    // After each accelerometer reading, on the poller's thread.
    void accelerometerChanged();
};
