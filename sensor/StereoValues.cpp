/*
 * Converts the object's stereo attribute values into the integers and enum the depth engine takes.
 * Each function clamps or maps its input, so out-of-range, negative or non-finite values still
 * yield a value in the engine's range.
 */
#include "sensor/StereoValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx::Sensor {
namespace {

constexpr std::int32_t largestLeftRightThreshold = 127;
constexpr std::int32_t largestMedianHeight5x5 = 480;
constexpr float minimumDisparity = 95.0f;

} // namespace

std::int32_t leftRightCheckThreshold(std::int32_t depthVisibility) noexcept
{
    // Integer division truncates: 640 → 128, clamped to 127; any negative input ends at 0.
    return std::clamp<std::int32_t>(depthVisibility / 5, 0, largestLeftRightThreshold);
}

std::int32_t confidenceThreshold(float depthConfidence) noexcept
{
    // NaN needs its own test because std::clamp returns NaN unchanged, and casting NaN to an
    // integer is undefined.
    const float confidence = std::isnan(depthConfidence) ? 0.0f : std::clamp(depthConfidence, 0.0f, 1.0f);
    // Example: 0.5 → 0.5 × 255 = 127.5, truncated to 127.
    return static_cast<std::int32_t>((1.0f - confidence) * 255.0f);
}

dai::MedianFilter medianFilter(std::int32_t monoHeight) noexcept
{
    return monoHeight > largestMedianHeight5x5 ? dai::MedianFilter::KERNEL_7x7 : dai::MedianFilter::KERNEL_5x5;
}

std::int32_t minimumRange(float focalLengthPixels, float baselineCm) noexcept
{
    // Example: focal length 800 px, baseline 7.5 cm: 800 × 7.5 × 10 / 95 ≈ 631.6, rounded to 632
    // mm.
    const float range = focalLengthPixels * baselineCm * 10.0f / minimumDisparity;
    // A calibration without numbers gives no lower limit rather than undefined behaviour.
    if (!std::isfinite(range))
        return 0;
    // The ceiling sits at half the int32 maximum, so the rounded float always fits in int32; a
    // negative range clamps to 0.
    constexpr float largest = static_cast<float>(std::numeric_limits<std::int32_t>::max() / 2);
    return static_cast<std::int32_t>(std::lroundf(std::clamp(range, 0.0f, largest)));
}

} // namespace kx::Sensor
