/*
 * Writes a camera control and a stereo configuration as JSON objects by reading their raw fields.
 * A camera control goes through put, which writes a key only when its optional holds a value, so
 * the object lists only what was set. The manual exposure pair becomes one nested object. A stereo
 * configuration is written whole, with its enums as integers.
 */
#include "ControlJson.hpp"

namespace daisim {
namespace {

// Enums are stored as their integer value, so the JSON holds a number rather than a name. Any
// other type goes through nlohmann::json's own conversion.
template <class T>
void put(nlohmann::json& j, const char* key, const std::optional<T>& value)
{
    if (!value)
        return;
    if constexpr (std::is_enum_v<T>)
        j[key] = static_cast<int>(*value);
    else
        j[key] = *value;
}

} // namespace

nlohmann::json describe(const dai::CameraControl& control)
{
    const auto& raw = control.get();
    nlohmann::json j = nlohmann::json::object();
    put(j, "autoExposureEnable", raw.autoExposureEnable);
    put(j, "autoExposureLock", raw.autoExposureLock);
    // Exposure time and ISO travel together, so they share one nested object that appears only
    // when manualExposure holds a value.
    if (raw.manualExposure)
        j["manualExposure"] = {{"exposureTimeUs", raw.manualExposure->exposureTimeUs},
                               {"sensitivityIso", raw.manualExposure->sensitivityIso}};
    put(j, "autoWhiteBalanceMode", raw.autoWhiteBalanceMode);
    put(j, "manualWhiteBalanceK", raw.manualWhiteBalanceK);
    put(j, "autoWhiteBalanceLock", raw.autoWhiteBalanceLock);
    put(j, "antiBandingMode", raw.antiBandingMode);
    put(j, "autoFocusMode", raw.autoFocusMode);
    put(j, "lensPosition", raw.lensPosition);
    put(j, "sharpness", raw.sharpness);
    put(j, "lumaDenoise", raw.lumaDenoise);
    put(j, "chromaDenoise", raw.chromaDenoise);
    return j;
}

nlohmann::json describe(const dai::StereoDepthConfig& config)
{
    const auto raw = config.get();
    // Every stereo field is written whether or not it was changed, unlike the camera control, and
    // the depth align and median enums are cast to int.
    return {{"depthAlign", static_cast<int>(raw.algorithmControl.depthAlign)},
            {"leftRightCheck", raw.algorithmControl.enableLeftRightCheck},
            {"leftRightCheckThreshold", raw.algorithmControl.leftRightCheckThreshold},
            {"subpixel", raw.algorithmControl.enableSubpixel},
            {"extendedDisparity", raw.algorithmControl.enableExtended},
            {"confidenceThreshold", raw.costMatching.confidenceThreshold},
            {"medianFilter", static_cast<int>(raw.postProcessing.median)},
            {"thresholdFilter",
             {{"minRange", raw.postProcessing.thresholdFilter.minRange},
              {"maxRange", raw.postProcessing.thresholdFilter.maxRange}}}};
}

} // namespace daisim
