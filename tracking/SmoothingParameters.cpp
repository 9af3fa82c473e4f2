#include "tracking/SmoothingParameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx::Sensor {

namespace {

float orDefault(float value, float fallback)
{
    return std::isnan(value) ? fallback : value;
}

} // namespace

SmoothingParameters smoothingParameters(const std::array<float, 5>& stored)
{
    // NaN stays NaN through the change of unit, so usable() gives it the default in millimetres.
    return usable({stored[0], stored[1], stored[2], stored[3] * 1000.0f, stored[4] * 1000.0f});
}

SmoothingParameters usable(SmoothingParameters parameters)
{
    const SmoothingParameters defaults;
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // A prediction of infinity would turn a still joint's zero trend into NaN.
    constexpr float largest = std::numeric_limits<float>::max();
    return {
        std::clamp(orDefault(parameters.smoothing, defaults.smoothing), 0.0f, 1.0f),
        std::clamp(orDefault(parameters.correction, defaults.correction), 0.0f, 1.0f),
        std::clamp(orDefault(parameters.prediction, defaults.prediction), 0.0f, largest),
        std::clamp(orDefault(parameters.jitterRadius, defaults.jitterRadius), smallestJitterRadius, infinity),
        std::clamp(orDefault(parameters.maxDeviationRadius, defaults.maxDeviationRadius), 0.0f, infinity),
    };
}

} // namespace kx::Sensor
