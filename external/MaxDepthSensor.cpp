#include "external/MaxDepthSensor.h"

#include "pipeline_oneapi_tbb.h"

#include "external/ExternalSymbols.h"
#include "external/InferenceMenus.h"
#include "media/IntelMediaDecoder.h"
#include "ml/OrtInferenceEngine.h"
#include "max/Symbols.h"
#include "sensor/SensorTypes.h"
#include "tracking/MoveNet.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace kx {

// The inference choices start at the first device found at load; a user model is run by
// the inference layer over the runtime beside the external, and JPEG is decoded in hardware
// through Intel's media runtime.
SensorSettings::SensorSettings()
{
    tracking.compute = bodyTrackingDefault();
    pipeline.makeDecoder = []() -> std::unique_ptr<media::Decoder> {
        return std::make_unique<media::IntelMediaDecoder>();
    };
    inference.compute = machineLearningDefault();
    inference.engine = inferenceEngine();
}

} // namespace kx

namespace {

bool firstArgumentIs(MaxDepthSensor::Atoms args, t_symbol* s)
{
    return !args.empty() && args[0].type() == A_SYM && atom_getsym(&args[0].raw()) == s;
}

const char* assistText(long io, long index, bool pointcloudOutput)
{
    constexpr long inlet = 1;
    if (io == inlet)
        return "(message) bang, open, depthtoskel, etc.";
    static constexpr const char* matrices[] = {"(matrix) depthmap", "(matrix) colormap", "(matrix) irmap",
                                               "(matrix) playermap"};
    if (index >= 0 && index < 4)
        return matrices[index];
    const long messages = pointcloudOutput ? 5 : 4;
    if (pointcloudOutput && index == 4)
        return "(matrix) pointcloud";
    if (index == messages)
        return "(message) skeleton joints, accelerometer, floor, etc.";
    if (index == messages + 1)
        return "(message) dumpout";
    return nullptr;
}

} // namespace

MaxDepthSensor::MaxDepthSensor(symbol, Atoms args)
    : consolePost(boxObject(), kx::utility::logger::post),
      consoleWarning(boxObject(), kx::utility::logger::warning),
      consoleError(boxObject(), kx::utility::logger::error),
      consoleObtrusive(boxObject(), kx::utility::logger::obtrusiveError),
      oak(&settings.driver,
          [this](const kx::Sensor::Calibration& calibration) {
              return kx::Sensor::makeBodyTrackingModel(settings.driver, settings.tracking, calibration);
          }),
      hardware(kx::symbols::auto_),
      syncMode(gensym("off")),
      depthmapRes(gensym("640x400")),
      colormapRes(gensym("1920x1080")),
      depthType(_sym_long),
      colorType(_sym_char),
      irType(_sym_long),
      anim(kx::max::symbols::empty)
{
    settings.object.pointcloudOutput = firstArgumentIs(args, kx::symbols::gldepth);
    const std::int32_t outputCount = settings.object.pointcloudOutput ? 5 : 4;
    // A box the host could not equip fails as a whole: a box without its outlets, node or
    // output descriptions would fail later at every message instead.
    if (setupOutlets(outputCount) != 0)
        throw std::runtime_error("Failed to create the outlets and matrix outputs");
    auto node = kx::makeAnimationNode();
    animNode = std::move(node.node);
    animNodeUpdate = node.update;
    updateNeedsProjection();
    updateTransform();
    kx::media::ocl_bind_device(openclEntry.key());
    outputTypes = std::vector<std::atomic<std::int32_t>>(static_cast<std::size_t>(outputCount));
    if (rebuildOutputs() != JIT_ERR_NONE)
        throw std::runtime_error("Jitter matrix operator internally failed");
}

MaxDepthSensor::~MaxDepthSensor()
{
    // The poller's thread uses the box, its node and its settings: it ends before they go.
    poller->stop();
    if (anim != kx::max::symbols::empty)
        jit_object_detach(anim, boxObject());
    // The box has stopped hearing the matrices by now; they go once no bang uses them. The
    // pipeline goes before the device whose tables it reads.
    bool closed = false;
    {
        std::scoped_lock outputLock(outputMutex);
        std::unique_lock exclusive(lock);
        closed = closeSensor();
        outputs().clear();
    }
    if (closed)
        return;
    // Reported, never thrown: the host is freeing the box.
    try {
        consoleError << "Error closing sensor; kx.oriel is unstable";
        consoleError.flush();
    } catch (...) {
    }
}

void MaxDepthSensor::assist(long io, long index, char* text)
{
    const char* found = assistText(io, index, settings.object.pointcloudOutput);
    if (found == nullptr)
        return;
    const std::size_t n = std::min<std::size_t>(std::strlen(found), kx::max::assistTextSize - 1);
    std::memcpy(text, found, n);
    text[n] = '\0';
}

bool MaxDepthSensor::refusedWhileOpen(std::string_view attribute)
{
    bool open = false;
    {
        const auto held = kx::sharedUnlessHeld(lock);
        open = isOpen();
    }
    return open && refuse(attribute, readOnlyWhileOpen) != 0;
}

t_max_err MaxDepthSensor::refuse(std::string_view attribute, std::string_view reason)
{
    if (verbose()) {
        consoleWarning << attribute << ": " << reason;
        consoleWarning.flush();
    }
    return -1;
}

void MaxDepthSensor::updateNeedsProjection()
{
    const auto align = static_cast<kx::Sensor::AlignData>(settings.driver.align);
    settings.driver.needsProjection = (align == kx::Sensor::AlignData::depth && settings.driver.colormap != 0) ||
                                      (align == kx::Sensor::AlignData::color && settings.driver.irmap != 0) ||
                                      settings.pipeline.pointcloud != 0 || settings.driver.floorOut != 0;
}

t_max_err MaxDepthSensor::forwardDeprecated(std::string_view alias, t_symbol* target, Atoms args)
{
    consoleWarning << alias << " is deprecated; use " << target->s_name;
    consoleWarning.flush();
    std::vector<t_atom> copy;
    for (const auto& a : args)
        copy.push_back(a.raw());
    return object_attr_setvalueof(boxObject(), target, static_cast<long>(copy.size()), copy.data());
}
