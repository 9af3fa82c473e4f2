// The five values that steer the joint smoothing filter, in @smoothing's order, and how the
// attribute's stored values become values the filter can work with.
#pragma once

#include <array>

namespace kx::Sensor {

// @smoothing as the attribute stores it by default; the two radii in metres.
inline constexpr std::array<float, 5> smoothingDefaults{0.5f, 0.5f, 0.5f, 0.05f, 0.04f};

// The smallest jitter radius in millimetres: the jitter filter divides by it.
inline constexpr float smallestJitterRadius = 0.1f;

struct SmoothingParameters {
    float smoothing = smoothingDefaults[0];
    float correction = smoothingDefaults[1];
    float prediction = smoothingDefaults[2];
    // Millimetres, like the joints.
    float jitterRadius = smoothingDefaults[3] * 1000.0f;
    float maxDeviationRadius = smoothingDefaults[4] * 1000.0f;

    bool operator==(const SmoothingParameters&) const = default;
};

// The filter's parameters from @smoothing's five stored values (radii in metres). The one-value
// form leaves the four values after the smoothing NaN; any NaN takes its default, so that
// "smoothing 0.7" changes the smoothing alone.
SmoothingParameters smoothingParameters(const std::array<float, 5>& stored);

// `parameters` (radii in millimetres) with each NaN replaced by its default and each value held
// where the filter stays bounded and never divides by zero: smoothing and correction in [0, 1],
// prediction in [0, largest float], jitter radius at least smallestJitterRadius and maximum
// deviation radius at least 0 (either radius may be infinite).
SmoothingParameters usable(SmoothingParameters parameters);

} // namespace kx::Sensor
