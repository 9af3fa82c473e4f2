// The kx.oriel object: one per box, inside the box's Jitter object.
#pragma once

#include "max/ConsoleStream.h"
#include "max/MaxCppBase.h"
#include "sensor/Resolutions.h"
#include "sensor/Settings.h"
#include "utility/SrwMutex.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

class MaxDepthSensor : public kx::max::MaxCppBase<MaxDepthSensor> {
public:
    using Settings = kx::DepthSensorSettings;
    using Atoms = kx::max::Atoms;
    using symbol = kx::max::symbol;

    MaxDepthSensor(symbol className, Atoms args);
    ~MaxDepthSensor();

    // Box-level methods.
    void bang(std::int32_t inlet);
    t_max_err notify(t_symbol* s, t_symbol* msg, void* sender, void* data);
    void assist(long io, long index, char* text);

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
    t_max_err setParentPose(Atoms args);
    t_max_err setFloorOut(Atoms args);
    t_max_err setFloorOnBang(Atoms args);
    t_max_err setDepthOnlyPlayers(Atoms args);
    t_max_err setIdVantle(Atoms args);

    // Recomputes whether depth must be projected into another camera or into space, after
    // a setting it depends on changed.
    void updateNeedsProjection();

    Settings settings;
    kx::utility::logger consolePost;
    kx::utility::logger consoleWarning;
    kx::utility::logger consoleError;
    kx::utility::logger consoleObtrusive;

    t_symbol* hardware;
    t_symbol* syncMode;
    t_symbol* name;
    t_symbol* depthmapRes;
    t_symbol* colormapRes;
    t_symbol* pipelineMode;
    kx::utility::SrwMutex lock;
    std::int32_t unique = 0;
    std::int32_t distMeter = 1;
    float mmToUnits = 0.001f;
    float unitsToMm = 1000.0f;
    float unitsToMeters = 1.0f;
    t_symbol* depthType;
    t_symbol* colorType;
    t_symbol* irType;
    float posConfidence = 0.5f;
    t_symbol* anim;
    std::array<double, 4> orientation{0.0, 0.0, 0.0, 1.0};
    std::int32_t openclDevice = 0;

private:
    void notBuiltYet(symbol message);
    // A deprecated alias: warns every time, then sets the attribute that replaced it.
    t_max_err forwardDeprecated(std::string_view alias, t_symbol* target, Atoms args);
    // Chooses the inference provider of @skelcompute or @mlcompute.
    t_max_err setInference(Atoms args, const char* attribute, bool runtimePresent, std::string_view& stored);

    bool open_ = false;
};
