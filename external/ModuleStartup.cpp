#include "external/ModuleStartup.h"

#include "max/ConsoleStream.h"
#include "max/MaxSink.h"
#include "sensor/DepthaiEnvironment.h"
#include "utility/Logging.h"
#include "utility/ModuleFolder.h"
#include "utility/RuntimeLibraries.h"

#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>

namespace kx {

std::atomic<bool> moduleDisabled{false};

namespace {

// The process-wide streams of the start-up: no owner object.
utility::logger& startupWarnings()
{
    static utility::logger stream(nullptr, utility::logger::warning);
    return stream;
}

utility::logger& startupErrors()
{
    static utility::logger stream(nullptr, utility::logger::error);
    return stream;
}

void fail(const std::string& text)
{
    startupErrors() << text;
    startupErrors().flush();
    moduleDisabled = true;
}

} // namespace

void initializeModule()
{
    try {
        const auto logWarning = utility::setupLogging();
        auto sink = std::make_shared<spdlog::sinks::c74max_sink<std::mutex>>();
        sink->set_pattern("kx.oriel %v");
        spdlog::default_logger()->sinks().push_back(sink);
        if (logWarning) {
            startupWarnings() << *logWarning;
            startupWarnings().flush();
        }

        const std::string folder = getMainDllDirectory();
        if (folder.empty()) {
            fail("kx.oriel unable to find its own folder");
            return;
        }
        for (const auto& missing : checkRuntimeLibraries(runtimeLibraryGroups, folder)) {
            startupWarnings() << missing;
            startupWarnings().flush();
        }
        if (!hasDeviceRuntime) {
            moduleDisabled = true;
            return;
        }
        Sensor::initDepthaiEnvironment();
    } catch (const std::exception& e) {
        fail(e.what());
    }
}

} // namespace kx
