// A simulated camera's calibration and camera list, read through the camera library as the
// driver reads them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/depthai/SimFixture.h"

namespace kx::test {

// Gives tests a simulated camera's calibration and camera features, each read through a device
// opened just for the read.
class SimCalibration : public SimRegistry {
protected:
    struct Read {
        dai::CalibrationHandler calibration;
        std::vector<dai::CameraFeatures> features;
    };

    // Clears the registry so that the device opened is the only one. It lets change edit the spec
    // before the spec is added, and returns what the device reports. The device closes when the
    // function returns.
    static Read readDevice(const std::string& preset, const std::function<void(daisim::DeviceSpec&)>& change = {})
    {
        daisim::registry().clear();
        auto s = spec("0000000000000000A1", "1.3", preset);
        if (change)
            change(s);
        daisim::registry().add(s);
        dai::Device device(info(s.mxid));
        return {device.readCalibration(), device.getConnectedCameraFeatures()};
    }

    // Just the calibration half of readDevice, for tests that need no camera features.
    static dai::CalibrationHandler calibration(const std::string& preset,
                                               const std::function<void(daisim::DeviceSpec&)>& change = {})
    {
        return readDevice(preset, change).calibration;
    }
};

} // namespace kx::test
