// A host with this binary's own kx.oriel class registered, as ext_main would register it, for
// tests under a sanitizer: the instrumented copy of the object is the one that runs.
#pragma once

#include "external/MaxDepthSensor.h"
#include "max/Symbols.h"
#include "platform/max/Host.h"

#include <gtest/gtest.h>

namespace kx::test {

// The host of this test binary, made once, with the binary's own kx.oriel class registered on
// it as ext_main registers it; null when the registration failed. The class can be
// registered once per process, so every fixture of the binary shares it.
inline kxhost::Host* registerOwnClass()
{
    static kxhost::Host host;
    static const bool registered = [] {
        max::initializeHostSymbols();
        return MaxDepthSensor::setupClasses("kx.oriel", &MaxDepthSensor::defineClass);
    }();
    return registered ? &host : nullptr;
}

// The object inside a box of the class.
inline MaxDepthSensor& sensorOf(const kxhost::Box& box)
{
    return *reinterpret_cast<MaxDepthSensor::JitObject*>(box.jitterObject())->wrapped();
}

class OwnClassHost : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        hostPtr = registerOwnClass();
        ASSERT_TRUE(hostPtr);
    }

    static MaxDepthSensor& sensor(const kxhost::Box& box) { return sensorOf(box); }

    static inline kxhost::Host* hostPtr = nullptr;
};

} // namespace kx::test
