// The box's outlets and matrix outputs: made once with the object, rebuilt when an output
// attribute changes.
#include "external/MaxDepthSensor.h"

#include "pipeline/ChosenOutputs.h"
#include "sensor/ColorFormat.h"

#include <exception>
#include <mutex>

std::int32_t MaxDepthSensor::setupOutlets(std::int32_t outputCount)
{
    // Outlets are added from the right: the dump outlet ends rightmost, the message outlet
    // beside it, the matrix outlets left of both.
    t_object* box = boxObject();
    void* dump = outlet_new(box, nullptr);
    if (dump == nullptr)
        return -1;
    max_jit_obex_dumpout_set(box, dump);
    messageOutlets.assign(2, nullptr);
    messageOutlets[1] = dump;
    messageOutlets[0] = outlet_new(box, nullptr);
    if (messageOutlets[0] == nullptr || max_jit_mop_setup(box) != JIT_ERR_NONE)
        return -1;
    mopAdornment = max_jit_obex_adornment_get(box, _jit_sym_jit_mop);
    if (mopAdornment == nullptr || max_jit_mop_variable_addinputs(box, 0) != JIT_ERR_NONE ||
        setupInputs() != JIT_ERR_NONE || max_jit_mop_variable_addoutputs(box, outputCount) != JIT_ERR_NONE ||
        setupOutputs() != JIT_ERR_NONE)
        return -1;
    return object_attr_setlong(mopAdornment, _jit_sym_adapt, 0) == MAX_ERR_NONE ? 0 : -1;
}

kx::OutputFormats MaxDepthSensor::outputFormats() const
{
    const auto depth = parseDepthResolution(depthmapRes->s_name);
    const auto color = parseColorResolution(colormapRes->s_name);
    kx::OutputFormats f;
    f.depthSize = {depth.width, depth.height};
    f.colorSize = {color.width, color.height};
    f.align = settings.driver.align;
    const kx::media::FrameType chosen = kx::Sensor::chosenOutputs(settings.driver, settings.pipeline);
    f.depthmap = chosen.any(kx::media::FrameType::depth);
    f.irmap = chosen.any(kx::media::FrameType::ir);
    f.playermap = chosen.any(kx::media::FrameType::player);
    f.colorFormat = kx::Sensor::colorFourCC(settings.driver.colormap);
    f.pointcloud = settings.pipeline.pointcloud;
    f.depthType = depthType.load();
    f.colorType = colorType.load();
    f.irType = irType.load();
    f.outputCount = settings.object.pointcloudOutput ? 5 : 4;
    return f;
}

std::vector<t_jit_matrix_info> MaxDepthSensor::mopOutputInfos() const
{
    return kx::outputInfos(outputFormats());
}

t_jit_err MaxDepthSensor::rebuildOutputs()
{
    const kx::OutputFormats formats = outputFormats();
    return updateOutputs(kx::outputInfos(formats),
                         [&](std::size_t index, const t_jit_matrix_info& info, void*) {
                             outputTypes.at(index) = kx::outputElementType(index, info, formats);
                         });
}

std::int64_t MaxDepthSensor::updateMOPAttributes()
{
    t_jit_err result = JIT_ERR_GENERIC;
    try {
        // The output lock first, as everywhere both are taken; a handler called back from
        // open, which holds both, takes neither again.
        std::scoped_lock outputLock(outputMutex);
        std::unique_lock exclusive(lock, std::defer_lock);
        if (!lock.heldExclusivelyHere())
            exclusive.lock();
        result = rebuildOutputs();
        if (result == JIT_ERR_NONE)
            refreshPipelineLocked();
    } catch (const std::exception&) {
        // A record the host would not make: the outputs are as broken as after a refusal.
    }
    if (result == JIT_ERR_NONE)
        return 0;
    consoleError << "Jitter matrix operator internally failed; kx.oriel is unstable";
    consoleError.flush();
    return -1;
}
