// The attribute values of one kx.oriel object, one part for each layer that reads them: the
// object hands each layer its own part. A value two layers read lives in the lower one's.
#pragma once

#include "max/Atom.h"
#include "ml/InferenceSettings.h"
#include "pipeline/PipelineSettings.h"
#include "sensor/Settings.h"
#include "tracking/TrackingSettings.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kx {

// The values only the object itself reads.
struct ObjectSettings {
    // The box was made with `gldepth`: it has the point-cloud outlet.
    bool pointcloudOutput = false;
    // Table positions: @skeletonformat, @orientformat.
    std::int32_t skeletonFormat = 0;
    std::int32_t orientFormat = 1;
    std::int32_t timestamp = 0;
    std::int32_t mount = 0;
    std::int32_t depthDelay = 0;
    std::int32_t syncDelay = 0;
    std::int32_t indicator = 1;
    // The pose attributes, from which the pose update composes the sensor's transform.
    std::array<double, 3> scale{1.0, 1.0, 1.0};
    std::array<double, 3> position{0.0, 0.0, 0.0};
    std::array<double, 4> rotate{0.0, 0.0, 0.0, 1.0};
    std::array<double, 4> quat{0.0, 0.0, 0.0, 1.0};
    std::array<double, 3> rotateXyz{0.0, 0.0, 0.0};
    std::array<float, 6> floor{0, 0, 0, 0, 0, 0};
    // @mlinput as the patch sent it, which its getter reports; inference holds it as the
    // program's values.
    std::vector<max::AtomValue> mlInput;
};

// Written only by the object's handlers, its constructor and open.
struct SensorSettings {
    // Defined with the object: the defaults name its inference choices and the layers that
    // decode and infer.
    SensorSettings();

    Sensor::DriverSettings driver;
    Sensor::PipelineSettings pipeline;
    Sensor::TrackingSettings tracking;
    InferenceSettings inference;
    ObjectSettings object;
};

} // namespace kx
