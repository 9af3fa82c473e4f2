/*
 * Computes the image processor's scale fraction and the centred crop that turn a colour sensor's
 * full picture into a requested size. It also gives the pixel size of each sensor mode.
 */
#include "sensor/ColorScaling.h"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace kx::Sensor {
namespace {

// The image processor rounds its scaled sides up.
int scaled(int side, int numerator, int denominator)
{
    // This is ceiling division in 64 bits: 1080 lines at 4/9 give (4320 + 8) / 9 = 480.
    return static_cast<int>((static_cast<long long>(side) * numerator + denominator - 1) / denominator);
}

float centred(int inner, int outer)
{
    // Takes half the leftover width as a fraction of the outer side; a zero outer side gives 0
    // instead of dividing by zero.
    return outer > 0 ? static_cast<float>(outer - inner) / 2.0f / static_cast<float>(outer) : 0.0f;
}

} // namespace

kx::media::SizeBase<int> colorSensorSize(dai::ColorCameraProperties::SensorResolution resolution)
{
    using R = dai::ColorCameraProperties::SensorResolution;
    switch (resolution) {
    case R::THE_1080_P: return {1920, 1080};
    case R::THE_4_K: return {3840, 2160};
    case R::THE_12_MP: return {4056, 3040};
    case R::THE_13_MP: return {4208, 3120};
    case R::THE_720_P: return {1280, 720};
    case R::THE_800_P: return {1280, 800};
    case R::THE_1200_P: return {1920, 1200};
    case R::THE_5_MP: return {2592, 1944};
    case R::THE_4000X3000: return {4000, 3000};
    case R::THE_5312X6000: return {5312, 6000};
    case R::THE_48_MP: return {8000, 6000};
    case R::THE_1440X1080: return {1440, 1080};
    case R::THE_1352X1012: return {1352, 1012};
    case R::THE_2024X1520: return {2024, 1520};
    }
    throw std::invalid_argument(fmt::format("Invalid colour sensor resolution {}", static_cast<int>(resolution)));
}

std::optional<ColorScaling> colorScaling(kx::media::SizeBase<int> requested, kx::media::SizeBase<int> sensor)
{
    // Only the widths are compared: a request as wide as the sensor needs neither scaling nor a
    // crop.
    if (requested.width == sensor.width)
        return std::nullopt;
    ColorScaling scaling;
    if (requested.height == 480) {
        scaling.ispNumerator = 4;
        scaling.ispDenominator = 9;
    } else if (requested.height == 768) {
        const std::string size = fmt::format("{}x{}", requested.width, requested.height);
        throw std::invalid_argument(fmt::format("Invalid resolution {}{}{}", "color", " ", size));
    } else {
        scaling.ispNumerator = requested.width;
        scaling.ispDenominator = sensor.width;
    }
    scaling.video = requested;
    // For 640x480 from 1920x1080, the width scales to ceil(7680/9) = 854, so cropX = (854 - 640) /
    // 2 / 854 ≈ 0.125. cropY is 0 because the height scales to exactly 480.
    scaling.cropX = centred(requested.width, scaled(sensor.width, scaling.ispNumerator, scaling.ispDenominator));
    scaling.cropY = centred(requested.height, scaled(sensor.height, scaling.ispNumerator, scaling.ispDenominator));
    return scaling;
}

} // namespace kx::Sensor
