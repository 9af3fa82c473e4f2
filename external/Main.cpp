// The external's one entry point.
#include "external/MaxDepthSensor.h"
#include "external/ModuleStartup.h"

extern "C" [[gnu::visibility("default")]] void ext_main(void*)
{
    kx::initializeModule();
    try {
        MaxDepthSensor::setupClasses("kx.oriel", &MaxDepthSensor::defineClass);
    } catch (const std::exception& e) {
        object_error(nullptr, "kx.oriel critical load error: %s", e.what());
    }
}
