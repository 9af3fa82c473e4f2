#include "external/ModuleStartup.h"

#include "external/Banner.h"
#include "external/BuildIdentity.h"
#include "max/ConsoleStream.h"
#include "max/MaxSink.h"
#include "ml/InferenceDeviceMenu.h"
#include "ml/InferenceRuntime.h"
#include "platform/max/MaxApi.h"
#include "sensor/DepthaiEnvironment.h"
#include "utility/Logging.h"
#include "utility/ModuleFolder.h"
#include "utility/RuntimeLibraries.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <spdlog/spdlog.h>

#include <fmt/format.h>

#include <ios>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace kx {

std::atomic<bool> moduleDisabled{false};

namespace {

constexpr const char* folderUnknown = "kx.oriel unable to find its own folder";
constexpr const char* cpuUnsupported = "kx.oriel needs a CPU that supports AVX,F16C instructions";
constexpr const char* deviceRuntimeMissing = "kx.oriel cannot start without its device runtime";
constexpr const char* discoveryFailed = "kx.oriel failed to discover its inference devices";

// The start-up's own console streams: no owner object.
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

void postLine(utility::logger& stream, const std::string& text)
{
    stream << text;
    stream.flush();
}

bool cpuSupportsAvxF16c()
{
    return cv::checkHardwareSupport(CV_CPU_AVX) && cv::checkHardwareSupport(CV_CPU_FP16);
}

void addMaxConsoleSink()
{
    auto sink = std::make_shared<spdlog::sinks::c74max_sink<std::mutex>>();
    sink->set_level(spdlog::level::trace);
    // One post per record, on one line as in the log file.
    sink->set_formatter(utility::oneLineFormatter("kx.oriel %*"));
    // setupLogging made the logger "kx.oriel" the default one.
    spdlog::default_logger()->sinks().push_back(sink);
}

void publishInferenceDevicesOrFail()
{
    try {
        publishInferenceDevices();
    } catch (const std::exception& e) {
        throw std::runtime_error(fmt::format("{}: {}", discoveryFailed, e.what()));
    }
}

// The steps in their order; the first that throws ends the start-up.
void startModule(const MachineProbes& machine)
{
    std::ios_base::sync_with_stdio(false);
    const auto logWarning = utility::setupLogging();
    addMaxConsoleSink();
    if (logWarning)
        postLine(startupWarnings(), *logWarning);

    const std::string folder = machine.moduleFolder();
    if (folder.empty())
        throw std::runtime_error(folderUnknown);
    if (!machine.cpuSupported())
        throw std::runtime_error(cpuUnsupported);

    // The banner names the inference runtime only when it is there, so the presence test
    // runs first; its texts still follow the banner. The runtime is named by the version it
    // reports, so it is loaded here; its set-up, below or with the class's menus, follows.
    const auto missing = checkRuntimeLibraries(runtimeLibraryGroups, folder);
    postBanner(hasMachineLearningRuntime ? inferenceRuntimeVersion() : std::nullopt);
    for (const auto& text : missing)
        postLine(startupWarnings(), text);
    if (!hasDeviceRuntime)
        throw std::runtime_error(deviceRuntimeMissing);

    Sensor::initDepthaiEnvironment();
    if (hasBodyTrackingRuntime)
        publishInferenceDevicesOrFail();
    quittask_install(&onHostQuit, nullptr);
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_FATAL);
    buildIdentity = readBuildIdentity();
}

} // namespace

void initializeModule()
{
    initializeModule({&getMainDllDirectory, &cpuSupportsAvxF16c});
}

void initializeModule(const MachineProbes& machine)
{
    try {
        startModule(machine);
    } catch (const std::exception& e) {
        moduleDisabled = true;
        postLine(startupErrors(), e.what());
    } catch (...) {
        moduleDisabled = true;
        postLine(startupErrors(), "kx.oriel start-up failed");
    }
}

void* onHostQuit(void*)
{
    utility::setImageLibraryTerminating();
    return nullptr;
}

} // namespace kx
