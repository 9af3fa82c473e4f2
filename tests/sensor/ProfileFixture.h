// Simulated cameras that answer probes in real time, and a per-user folder of the test's own.
#pragma once

#include <filesystem>
#include <string>

#include "platform/depthai/SimFixture.h"
#include "support/TempFolder.h"

namespace kx::test {

inline const std::string usbId = "0000000000000000A1";

class ProfileFixture : public SimRegistry {
protected:
    // A camera that runs its graph by itself, so the probe's script answers without steps.
    static daisim::DeviceHandle addCamera(const std::string& preset, const std::string& mxid = usbId,
                                          const std::string& name = "1.3")
    {
        return daisim::registry().add(spec(mxid, name, preset, daisim::Mode::RealTime));
    }

    std::filesystem::path profileFile(const std::string& mxid = usbId) const
    {
        return home_ / "Quorrin Labs" / "kx.oriel" / (mxid + ".json");
    }

    TempFolder home_;
    ScopedEnv dataHome_{"XDG_DATA_HOME", home_.path().string()};
};

} // namespace kx::test
