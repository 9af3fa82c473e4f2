// The joint filter written out a second time, in double precision and with the blends in the
// form a x t + b x (1 - t), to check the filter's frames against.
#pragma once

#include "tracking/SmoothingParameters.h"

#include <array>

namespace kx::test {

using Position = std::array<double, 3>;

class HoltReference {
public:
    // Parameters as the filter uses them: radii in millimetres, already usable.
    explicit HoltReference(const kx::Sensor::SmoothingParameters& parameters);

    // The smoothed position of one valid measurement.
    Position step(const Position& p);

private:
    double smoothing_, correction_, prediction_, jitterRadius_, maxDeviationRadius_;
    Position raw_{};
    Position filtered_{};
    Position trend_{};
    int frames_ = 0;
};

double length(const Position& a, const Position& b);

} // namespace kx::test
