// The fixture of the tests that open boxes of this binary's own kx.oriel class on simulated
// cameras: the camera library's environment as the module sets it, the class registered
// once per process, and a registry of simulated cameras emptied for each test.
#pragma once

#include "OwnClassHost.h"
#include "platform/depthai/SimFixture.h"
#include "sensor/DepthaiEnvironment.h"

#include <gtest/gtest.h>

namespace kx::test {

class OwnClassOnCameras : public SimRegistry {
protected:
    static void SetUpTestSuite()
    {
        Sensor::initDepthaiEnvironment();
        host = registerOwnClass();
        ASSERT_TRUE(host);
    }

    static inline kxhost::Host* host = nullptr;
};

} // namespace kx::test
