// The kx.oriel object: one per box, inside the box's Jitter object.
#pragma once

#include "external/AnimationNode.h"
#include "external/OutputFormats.h"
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
#include "sensor/Settings.h"
#include "tracking/TrackedSkeletons.h"
#include "utility/SrwMutex.h"

#include <Eigen/Geometry>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

class MaxDepthSensor : public kx::max::MaxCppBase<MaxDepthSensor>,
                       public kx::max::JitMopCpp6<MaxDepthSensor, cv::UMatmeta> {
public:
    using Settings = kx::DepthSensorSettings;
    using Atoms = kx::max::Atoms;
    using symbol = kx::max::symbol;
    // A finished result set: the images and the tracked skeletons of one frame set.
    using OutputSet = kx::Sensor::Capture<cv::UMatmeta, std::shared_ptr<kx::Sensor::trackedSkeletons_t>>;

    MaxDepthSensor(symbol className, Atoms args);
    ~MaxDepthSensor();

    // Box-level methods.
    void bang(std::int32_t inlet);
    t_max_err notify(t_symbol* s, t_symbol* msg, void* sender, void* data);
    void assist(long io, long index, char* text);

    // Sends the set's skeletons on the message outlet in the form of @skeletonformat; a set
    // without skeletons sends nothing, not even its time.
    void outputSkeletons(const OutputSet& set);

    // Messages.
    void open(std::int32_t inlet, symbol message, Atoms args);
    void close(std::int32_t inlet, symbol message, Atoms args);
    void getPorts(std::int32_t inlet, symbol message, Atoms args);
    void getUsbIdList(std::int32_t inlet, symbol message, Atoms args);
    void firmware(std::int32_t inlet, symbol message, Atoms args);

    static std::optional<std::pair<std::int32_t, std::int32_t>> parseResolution(std::string_view text)
    {
        return kx::parseResolution(text);
    }
    static kx::Resolution parseDepthResolution(std::string_view text) { return kx::parseDepthResolution(text); }
    static kx::Resolution parseColorResolution(std::string_view text) { return kx::parseColorResolution(text); }

    // Registers the attributes, category by category, and the messages.
    static void defineClass(t_class* maxClass, void* jitClass);

    // The sensor is open while its device is started.
    bool isOpen() const noexcept { return open_; }
    bool verbose() const noexcept { return settings.verbose != 0; }

    // Posts "<attribute>: Read-only while sensor is open" when @verbose is on.
    void refuseWhileOpen(std::string_view attribute);

    // Attribute handlers of their own: setters return 0 for a taken or unchanged value and
    // -1 for a refused one; getters give the values to report.
    t_max_err setColormap(Atoms args);
    std::vector<kx::max::atom> getColormap() const;
    t_max_err setAlign(Atoms args);
    std::vector<kx::max::atom> getAlign() const;
    t_max_err setRotateMethod(Atoms args);
    std::vector<kx::max::atom> getRotateMethod() const;
    t_max_err setSkeletonFormat(Atoms args);
    std::vector<kx::max::atom> getSkeletonFormat() const;
    t_max_err setTranscoder(Atoms args);
    std::vector<kx::max::atom> getTranscoder() const;
    t_max_err setDepthmapRes(Atoms args);
    t_max_err setColormapRes(Atoms args);
    t_max_err setFlipX(Atoms args);
    std::vector<kx::max::atom> getFlipX() const;
    t_max_err setSmoothing(Atoms args);
    std::vector<kx::max::atom> getSmoothing() const;
    std::vector<kx::max::atom> getAccel() const;
    t_max_err setWhiteBalance(Atoms args);
    std::vector<kx::max::atom> getWhiteBalance() const;
    t_max_err setColorExposure(Atoms args);
    std::vector<kx::max::atom> getColorExposure() const;
    t_max_err setMonoExposure(Atoms args);
    std::vector<kx::max::atom> getMonoExposure() const;
    t_max_err setColorFocus(Atoms args);
    std::vector<kx::max::atom> getColorFocus() const;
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
    t_max_err setFloorOut(Atoms args);
    t_max_err setFloorOnBang(Atoms args);
    t_max_err setDepthOnlyPlayers(Atoms args);
    t_max_err setIdVantle(Atoms args);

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

    t_symbol* hardware;
    t_symbol* syncMode;
    t_symbol* name;
    // The object's OpenCL registry entry, under a key fixed at creation: renaming @name
    // moves nothing.
    kx::media::ocl_registration openclEntry;
    t_symbol* depthmapRes;
    t_symbol* colormapRes;
    t_symbol* pipelineMode;
    kx::utility::SrwMutex lock;
    // The image element type of each matrix output, as its frames are converted.
    std::vector<std::int32_t> outputTypes;
    std::int32_t unique = 0;
    std::int32_t distMeter = 1;
    float mmToUnits = 0.001f;
    float unitsToMm = 1000.0f;
    float unitsToMeters = 1.0f;
    t_symbol* depthType;
    t_symbol* colorType;
    t_symbol* irType;
    // The object's OpenCL kernels; the @opencl setter replaces it after a device change.
    kx::media::ocl_img_processor imageProcessor{false};
    float posConfidence = 0.5f;
    t_symbol* anim;
    kx::OwnedHostObject animNode;
    method animNodeUpdate = nullptr;
    // The rotation attributes' orientation (x, y, z, w).
    std::array<double, 4> orientation{0.0, 0.0, 0.0, 1.0};
    // Held by every pose update and by the setters while they store what it reads (the
    // pose attributes, the orientation, @distmeter) and write the node. The settings that
    // are refused while the sensor is open are read without it: the poller runs only then.
    std::mutex poseMutex;
    std::int32_t openclDevice = 0;
    // After everything its thread uses, so it goes first.
    std::unique_ptr<kx::Sensor::AccelerometerPoller> poller = std::make_unique<kx::Sensor::AccelerometerPoller>();

private:
    // What the output attributes ask of each matrix output.
    kx::OutputFormats outputFormats() const;
    // The rebuild itself, with the object lock held or the object not yet shared: the
    // wrapper's error code; the exceptions of a record's construction pass on.
    t_jit_err rebuildOutputs();

    void notBuiltYet(symbol message);
    // A deprecated alias: warns every time, then sets the attribute that replaced it.
    t_max_err forwardDeprecated(std::string_view alias, t_symbol* target, Atoms args);
    // Chooses the inference provider of @skelcompute or @mlcompute.
    t_max_err setInference(Atoms args, const char* attribute, bool runtimePresent, std::string_view& stored);

    // The pose update with poseMutex held.
    void composePose();
    // Stores a new orientation with the rotation attribute that was set and the views it
    // changes, then notifies those views and recomposes the pose.
    void storeRotation(const std::array<double, 4>& orientation, t_symbol* set);
    // A parent pose value handed to the internal node.
    t_max_err setParent(Atoms args, t_symbol* attribute, std::size_t count);
    // After each accelerometer reading, on the poller's thread.
    void accelerometerChanged();

    bool open_ = false;
};
