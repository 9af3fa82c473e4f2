// A host with this binary's own kx.oriel class registered, as ext_main would register it, for
// tests under a sanitizer: the instrumented copy of the object is the one that runs.
#pragma once

#include "external/MaxDepthSensor.h"
#include "max/Symbols.h"
#include "platform/max/Host.h"

#include <gtest/gtest.h>

namespace kx::test {

class OwnClassHost : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static kxhost::Host host;
        hostPtr = &host;
        max::initializeHostSymbols();
        ASSERT_TRUE(MaxDepthSensor::setupClasses("kx.oriel", &MaxDepthSensor::defineClass));
    }

    static MaxDepthSensor& sensor(const kxhost::Box& box)
    {
        return *reinterpret_cast<MaxDepthSensor::JitObject*>(box.jitterObject())->wrapped();
    }

    static inline kxhost::Host* hostPtr = nullptr;
};

} // namespace kx::test
