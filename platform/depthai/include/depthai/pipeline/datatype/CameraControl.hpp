// A change of camera settings, sent to a camera node as its initial control or through
// an input queue. Only the settings a setter touched are carried.
#pragma once

#include <cstdint>
#include <optional>

#include "depthai/pipeline/datatype/Buffer.hpp"

namespace dai {

// Each setting is an optional; a member stays empty until some setter, or set(), writes it.
struct RawCameraControl {
    enum class AutoFocusMode : std::uint8_t { OFF = 0, AUTO, MACRO, CONTINUOUS_VIDEO, CONTINUOUS_PICTURE, EDOF };
    enum class AutoWhiteBalanceMode : std::uint8_t {
        OFF = 0,
        AUTO,
        INCANDESCENT,
        FLUORESCENT,
        WARM_FLUORESCENT,
        DAYLIGHT,
        CLOUDY_DAYLIGHT,
        TWILIGHT,
        SHADE,
    };
    enum class AntiBandingMode : std::uint8_t { OFF = 0, MAINS_50_HZ, MAINS_60_HZ, AUTO };

    // Both values are written together by setManualExposure and never one without the other.
    struct ManualExposure {
        std::uint32_t exposureTimeUs = 0;
        std::uint32_t sensitivityIso = 0;
    };

    std::optional<bool> autoExposureEnable;
    std::optional<bool> autoExposureLock;
    std::optional<ManualExposure> manualExposure;
    std::optional<AutoWhiteBalanceMode> autoWhiteBalanceMode;
    std::optional<std::int32_t> manualWhiteBalanceK;
    std::optional<bool> autoWhiteBalanceLock;
    std::optional<AntiBandingMode> antiBandingMode;
    std::optional<AutoFocusMode> autoFocusMode;
    // A uint8_t, so a lens position is limited to 0..255.
    std::optional<std::uint8_t> lensPosition;
    std::optional<std::int32_t> sharpness;
    std::optional<std::int32_t> lumaDenoise;
    std::optional<std::int32_t> chromaDenoise;
};

class CameraControl : public Buffer {
public:
    using AutoFocusMode = RawCameraControl::AutoFocusMode;
    using AutoWhiteBalanceMode = RawCameraControl::AutoWhiteBalanceMode;
    using AntiBandingMode = RawCameraControl::AntiBandingMode;

    // Every setter writes one member and returns the control, so calls chain. This one takes no
    // argument and always stores true. A manual exposure is a separate member, so both can be
    // present in one control.
    CameraControl& setAutoExposureEnable() { raw_.autoExposureEnable = true; return *this; }
    CameraControl& setAutoExposureLock(bool lock) { raw_.autoExposureLock = lock; return *this; }
    CameraControl& setManualExposure(std::uint32_t exposureTimeUs, std::uint32_t sensitivityIso)
    {
        raw_.manualExposure = RawCameraControl::ManualExposure{exposureTimeUs, sensitivityIso};
        return *this;
    }
    CameraControl& setAutoWhiteBalanceMode(AutoWhiteBalanceMode mode) { raw_.autoWhiteBalanceMode = mode; return *this; }
    // The int argument is stored in an int32_t member.
    CameraControl& setManualWhiteBalance(int colorTemperatureK) { raw_.manualWhiteBalanceK = colorTemperatureK; return *this; }
    CameraControl& setAutoWhiteBalanceLock(bool lock) { raw_.autoWhiteBalanceLock = lock; return *this; }
    CameraControl& setAntiBandingMode(AntiBandingMode mode) { raw_.antiBandingMode = mode; return *this; }
    CameraControl& setAutoFocusMode(AutoFocusMode mode) { raw_.autoFocusMode = mode; return *this; }
    CameraControl& setManualFocus(std::uint8_t lensPosition) { raw_.lensPosition = lensPosition; return *this; }
    CameraControl& setSharpness(int value) { raw_.sharpness = value; return *this; }
    CameraControl& setLumaDenoise(int value) { raw_.lumaDenoise = value; return *this; }
    CameraControl& setChromaDenoise(int value) { raw_.chromaDenoise = value; return *this; }

    // Returns a reference to the control's own settings, so it reflects every later setter call.
    const RawCameraControl& get() const { return raw_; }
    // Replaces all settings at once. Members empty in raw become empty here, undoing earlier
    // setter calls.
    CameraControl& set(const RawCameraControl& raw) { raw_ = raw; return *this; }

private:
    RawCameraControl raw_;
};

} // namespace dai
