// The external's one entry point.
#include "external/MaxDepthSensor.h"
#include "external/ModuleStartup.h"
#include "max/ConsoleStream.h"
#include "max/Symbols.h"

extern "C" [[gnu::visibility("default")]] void ext_main(void*)
{
    // First: the host's standard symbols are unusable until they are fetched.
    kx::max::initializeHostSymbols();
    // A failed start-up disables the module but still registers the class, so a box can say
    // so; nothing thrown may reach the host.
    try {
        kx::initializeModule();
    } catch (...) {
        kx::moduleDisabled = true;
        kx::utility::postCurrentException(nullptr, "kx.oriel start-up error: ");
    }
    try {
        MaxDepthSensor::setupClasses("kx.oriel", &MaxDepthSensor::defineClass);
    } catch (...) {
        kx::utility::postCurrentException(nullptr, "kx.oriel critical load error: ");
    }
}
