// Which outputs an object's settings turn on: asked by open before it starts anything, by the
// matrix outputs' rebuild and by the pipeline as it lays out its graph.
#pragma once

#include "media/FrameType.h"
#include "pipeline/PipelineSettings.h"
#include "sensor/Settings.h"

#include <cstdint>
#include <initializer_list>

namespace kx::Sensor {

// An output is on when its setting is not 0: the stream of each matrix output that is, and
// body for the skeletons.
inline media::FrameType chosenOutputs(const DriverSettings& driver, const PipelineSettings& pipeline)
{
    media::FrameType chosen;
    const auto add = [&](std::int32_t setting, media::FrameType output) {
        if (setting != 0)
            chosen |= output;
    };
    add(driver.depthmap, media::FrameType::depth);
    add(driver.colormap, media::FrameType::color);
    add(driver.irmap, media::FrameType::ir);
    add(driver.playermap, media::FrameType::player);
    add(pipeline.pointcloud, media::FrameType::pointcloud);
    add(driver.skeleton, media::FrameType::body);
    return chosen;
}

// How many of the matrix outputs (depth, color, ir, player, pointcloud) `chosen` has on.
inline int matrixOutputCount(media::FrameType chosen)
{
    int count = 0;
    for (const media::FrameType& output : {media::FrameType::depth, media::FrameType::color, media::FrameType::ir,
                                          media::FrameType::player, media::FrameType::pointcloud})
        count += chosen.any(output) ? 1 : 0;
    return count;
}

} // namespace kx::Sensor
