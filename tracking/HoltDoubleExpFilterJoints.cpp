#include "tracking/HoltDoubleExpFilterJoints.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace kx::Sensor {

namespace {

// Per-component single-precision arithmetic on a position.
struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    static Vec3 from(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }
    std::array<float, 3> array() const { return {x, y, z}; }

    Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(float f) const { return {x * f, y * f, z * f}; }
    bool finite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};

// a x (1 - t) + b x t, written so that equal ends give that end exactly: a joint that does
// not move then stays exactly where it was measured.
Vec3 blend(Vec3 a, Vec3 b, float t)
{
    return a + (b - a) * t;
}

// In double precision, so that no two finite positions are infinitely far apart.
double distance(Vec3 a, Vec3 b)
{
    const double dx = double(a.x) - b.x;
    const double dy = double(a.y) - b.y;
    const double dz = double(a.z) - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool isMeasurement(const joint_t& joint, Vec3 p)
{
    const bool atOrigin = p.x == 0.0f && p.y == 0.0f && p.z == 0.0f;
    return joint.confidence != 0.0f && !std::isnan(joint.confidence) && p.finite() && !atOrigin;
}

} // namespace

HoltDoubleExpFilterJoints::HoltDoubleExpFilterJoints(const std::array<float, 5>& stored)
    : parameters_(smoothingParameters(stored))
{
}

void HoltDoubleExpFilterJoints::update(joint_t& joint, std::size_t j, const SmoothingParameters& parameters)
{
    if (j >= histories_.size())
        throw std::out_of_range("joint index " + std::to_string(j) + " is beyond the last joint, " +
                                std::to_string(histories_.size() - 1));
    History& h = histories_[j];
    const Vec3 p{joint.x, joint.y, joint.z};
    if (!isMeasurement(joint, p)) {
        h.frameCount = 0;
        return;
    }
    const SmoothingParameters a = usable(parameters);
    const Vec3 lastFiltered = Vec3::from(h.filtered);
    const Vec3 lastTrend = Vec3::from(h.trend);

    Vec3 filtered = p;
    Vec3 trend;
    if (h.frameCount == 1) {
        filtered = blend(Vec3::from(h.raw), p, 0.5f);
        trend = blend(lastTrend, filtered - lastFiltered, a.correction);
    } else if (h.frameCount >= 2) {
        // Jitter filter: a small move is pulled back towards the last position in proportion
        // to its length; the radius is never 0.
        const double d = distance(p, lastFiltered);
        const Vec3 s = d <= a.jitterRadius ? blend(lastFiltered, p, static_cast<float>(d / a.jitterRadius)) : p;
        filtered = blend(s, lastFiltered + lastTrend, a.smoothing);
        trend = blend(lastTrend, filtered - lastFiltered, a.correction);
    }

    Vec3 q = filtered + trend * a.prediction;
    // A prediction too far from the measurement is pulled back onto the sphere of the maximum
    // deviation radius around it; e is above a radius of at least 0, so never 0.
    const double e = distance(q, p);
    if (e > a.maxDeviationRadius)
        q = blend(p, q, static_cast<float>(a.maxDeviationRadius / e));

    // Positions near the end of float's range overflow; the joint then starts over rather than
    // carry infinities or NaN into later frames.
    if (!filtered.finite() || !trend.finite() || !q.finite()) {
        h.frameCount = 0;
        return;
    }
    h.raw = p.array();
    h.filtered = filtered.array();
    h.trend = trend.array();
    ++h.frameCount;
    joint.x = q.x;
    joint.y = q.y;
    joint.z = q.z;
}

} // namespace kx::Sensor
