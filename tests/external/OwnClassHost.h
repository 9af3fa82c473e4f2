// A host with this binary's own kx.oriel class registered, as ext_main would register it, for
// the tests that reach the object inside a box: the copy of the object that runs is the one
// the test calls (under a sanitizer, the instrumented one).
#pragma once

#include "external/MaxDepthSensor.h"
#include "external/ModuleStartup.h"
#include "max/Atom.h"
#include "max/Symbols.h"
#include "platform/max/Host.h"
#include "tests/support/BoxObject.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx::test {

// The host of this test binary, made once, with the binary's own kx.oriel class registered on
// it as ext_main registers it; null when the registration failed. The class can be
// registered once per process, so every fixture of the binary shares it and asks for it
// alike. Given a module folder (with its trailing '/'), the module first starts from there
// as ext_main starts it, so that the class offers what that start-up finds: the inference
// devices of the runtime beside the built external, say.
inline kxhost::Host* registerOwnClass(const std::string& moduleFolder = {})
{
    static kxhost::Host host;
    static const std::string startedFrom = moduleFolder;
    static const bool registered = [] {
        max::initializeHostSymbols();
        if (!startedFrom.empty())
            initializeModule({[] { return startedFrom; }, [] { return true; }});
        return MaxDepthSensor::setupClasses("kx.oriel", &MaxDepthSensor::defineClass);
    }();
    return registered && moduleFolder == startedFrom ? &host : nullptr;
}

// The object inside a box of the class.
inline MaxDepthSensor& sensorOf(const kxhost::Box& box)
{
    return objectIn<MaxDepthSensor>(box);
}

// The attribute as the atom formatter writes it, "<no value>" when the get is refused.
inline std::string attributeText(const kxhost::Box& box, const char* attribute)
{
    const auto got = box.get(attribute);
    if (!got)
        return "<no value>";
    std::vector<std::string> parts;
    for (const auto& a : *got)
        parts.push_back(fmt::format("{}", max::atom{a}));
    return fmt::format("{}", fmt::join(parts, " "));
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
