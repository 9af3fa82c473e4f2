/*
 * Keeps the latest exposure and white balance from camera controls and turns them into a
 * brightness gain and three colour gains. Settings persist across controls until a later control
 * replaces or resets them.
 */
#include "CameraSettings.hpp"

namespace daisim {
namespace {

constexpr double referenceExposure = 10000.0 * 800.0;
constexpr double neutralKelvin = 6500.0;

} // namespace

void CameraSettings::apply(const dai::CameraControl& control)
{
    const auto& raw = control.get();
    // Automatic exposure is cleared before a manual exposure is read, so a control that carries
    // both ends up manual.
    if (raw.autoExposureEnable.value_or(false))
        exposure_.reset();
    if (raw.manualExposure)
        exposure_ = raw.manualExposure;
    if (raw.autoWhiteBalanceMode && *raw.autoWhiteBalanceMode != dai::CameraControl::AutoWhiteBalanceMode::OFF)
        whiteBalanceK_.reset();
    // A white balance of zero or below kelvin is ignored, and any earlier manual value stays.
    if (raw.manualWhiteBalanceK && *raw.manualWhiteBalanceK > 0)
        whiteBalanceK_ = *raw.manualWhiteBalanceK;
}

double CameraSettings::gain() const
{
    if (!exposure_)
        return 1.0;
    // 20000 us at ISO 800 gives 2.0; 5000 us at ISO 400 gives 0.25.
    return static_cast<double>(exposure_->exposureTimeUs) * exposure_->sensitivityIso / referenceExposure;
}

scene::ColorGains CameraSettings::colorGains() const
{
    const double g = gain();
    const double tilt = whiteBalanceK_ ? *whiteBalanceK_ / neutralKelvin : 1.0;
    // At 13000 K the tilt is 2, so the gains are g / 2, g and 2g; with no manual white balance all
    // three are g.
    return {g / tilt, g, g * tilt};
}

} // namespace daisim
