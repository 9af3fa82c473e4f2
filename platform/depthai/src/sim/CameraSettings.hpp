// What camera controls do to a camera's picture. Exposure time times ISO scales the
// brightness against 10000 us at ISO 800; automatic exposure brings it back to 1. A manual
// white balance of K kelvin scales red by K / 6500 and blue by 6500 / K; automatic white
// balance leaves both at 1. Anti-banding, focus, sharpness and denoising change nothing.
#pragma once

#include <optional>

#include "depthai/pipeline/datatype/CameraControl.hpp"
#include "scene/ColorImage.hpp"

namespace daisim {

class CameraSettings {
public:
    void apply(const dai::CameraControl& control);

    double gain() const;
    scene::ColorGains colorGains() const;

private:
    std::optional<dai::RawCameraControl::ManualExposure> exposure_;
    std::optional<int> whiteBalanceK_;
};

} // namespace daisim
