// Smooths the 3-D positions of one skeleton's 30 joints from frame to frame: a Holt
// double-exponential filter (level and trend) with a jitter filter in front of it and a clamp on
// how far its prediction may stray from the measurement.
#pragma once

#include "tracking/SmoothingParameters.h"
#include "tracking/TrackedSkeletons.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kx::Sensor {

// One per skeleton, renewed when the person is new or @smoothing changes. It has no lock: only
// its skeleton's update uses it.
class HoltDoubleExpFilterJoints {
public:
    // From @smoothing's five stored values (radii in metres; the one-value form's NaNs take
    // their defaults). Every joint starts over.
    explicit HoltDoubleExpFilterJoints(const std::array<float, 5>& stored);

    // The filter's own parameters, radii in millimetres; callers widen the radii of weak joints.
    const SmoothingParameters& parameters() const noexcept { return parameters_; }

    // Replaces the position of joint `j` (0 to 29) by its smoothed one; the confidence and the
    // orientation stay. A joint with confidence 0 or NaN, at exactly (0, 0, 0) or with a
    // position that is not finite is no measurement: it is left as it came and its history
    // starts over, so the next measurement is taken unchanged. `parameters` are made usable
    // first (radii in millimetres). Throws std::out_of_range for an index beyond the joints.
    void update(joint_t& joint, std::size_t j, const SmoothingParameters& parameters);

private:
    struct History {
        std::array<float, 3> raw{};
        std::array<float, 3> filtered{};
        std::array<float, 3> trend{};
        // 0: the next measurement is taken as it is; 1: it is averaged with the last; 2 and
        // up: it is smoothed.
        std::int64_t frameCount = 0;
    };

    std::array<History, jointCount> histories_{};
    SmoothingParameters parameters_;
};

} // namespace kx::Sensor
