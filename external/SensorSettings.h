// The attribute values of one kx.oriel object, one part for each layer that reads them:
// the object hands each layer its own part.
#pragma once

#include "max/Atom.h"
#include "ml/InferenceSettings.h"
#include "pipeline/PipelineSettings.h"
#include "sensor/Settings.h"
#include "tracking/TrackingSettings.h"

#include <vector>

namespace kx {

// Written only by the object's handlers, its constructor and open.
struct SensorSettings {
    // Defined with the object: the defaults name its inference choices.
    SensorSettings();

    Sensor::DriverSettings driver;
    Sensor::PipelineSettings pipeline;
    Sensor::TrackingSettings tracking;
    InferenceSettings inference;
    // @mlinput as the patch sent it, which its getter reports; the inference part holds it
    // as the program's values.
    std::vector<max::AtomValue> mlInput;
};

} // namespace kx
