/*
 * Replays the joint filter in double precision, one measurement per step call, carrying the last
 * raw measurement, level, trend and frame count between calls. Each step forms a level and trend
 * from that history, adds prediction times the trend, and pulls the result back onto the deviation
 * sphere around the measurement when it lands outside it.
 */
#include "HoltReference.h"

#include <cmath>

namespace kx::test {

HoltReference::HoltReference(const kx::Sensor::SmoothingParameters& parameters)
    : smoothing_(parameters.smoothing), correction_(parameters.correction), prediction_(parameters.prediction),
      jitterRadius_(parameters.jitterRadius), maxDeviationRadius_(parameters.maxDeviationRadius)
{
}

double length(const Position& a, const Position& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

Position HoltReference::step(const Position& p)
{
    Position filtered{};
    Position trend{};
    if (frames_ == 0) {
        filtered = p;
    } else if (frames_ == 1) {
        // Second frame: the level is the mean of the two measurements, and the trend starts from
        // zero, so 1000 then 1020 with correction 0.5 give level 1010 and trend (1010 - 1000) x
        // 0.5 = 5.
        for (int i = 0; i < 3; ++i) {
            filtered[i] = (p[i] + raw_[i]) * 0.5;
            trend[i] = (filtered[i] - filtered_[i]) * correction_ + trend_[i] * (1 - correction_);
        }
    } else {
        const double d = length(p, filtered_);
        // Inside the jitter radius the measurement counts in proportion to its distance from the
        // last level, so 20 mm with a 50 mm radius gives t = 0.4; on the radius or beyond it, t is
        // 1 and the measurement is taken whole.
        const double t = d <= jitterRadius_ ? d / jitterRadius_ : 1.0;
        for (int i = 0; i < 3; ++i) {
            const double s = p[i] * t + filtered_[i] * (1 - t);
            filtered[i] = s * (1 - smoothing_) + (filtered_[i] + trend_[i]) * smoothing_;
            trend[i] = (filtered[i] - filtered_[i]) * correction_ + trend_[i] * (1 - correction_);
        }
    }
    Position q{};
    for (int i = 0; i < 3; ++i)
        q[i] = filtered[i] + trend[i] * prediction_;
    const double e = length(q, p);
    // Only a result outside the sphere moves; r scales the offset from the measurement down to
    // exactly the radius.
    if (e > maxDeviationRadius_) {
        const double r = maxDeviationRadius_ / e;
        for (int i = 0; i < 3; ++i)
            q[i] = q[i] * r + p[i] * (1 - r);
    }
    raw_ = p;
    filtered_ = filtered;
    trend_ = trend;
    ++frames_;
    return q;
}

} // namespace kx::test
