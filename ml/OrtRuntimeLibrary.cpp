#include "ml/OrtRuntimeLibrary.h"

#include "utility/Environment.h"
#include "utility/Errors.h"
#include "utility/ModuleFolder.h"

#include <dlfcn.h>

#include <fmt/format.h>

#include <cstdlib>
#include <stdexcept>

namespace kx {
namespace {

constexpr const char* telemetryVariable = "ORT_DISABLE_TELEMETRY";

// The runtime's build from the npm package starts Microsoft's usage telemetry with its first
// environment: files in the shared temporary folder, a database in the user's cache folder
// and uploads. It reads this variable then and at no other time, so the value is set before
// the library is even loaded. A value of the user's that leaves telemetry on ("0", "false",
// anything but the runtime's few words for off) is replaced too: a plug-in does not report on
// its user, nor write through the temporary folder, whatever the host's environment holds.
void switchOffTelemetry()
{
    if (utility::getEnvironmentVariable(telemetryVariable) == "1")
        return;
    // One call sets what both the process and the C runtime read on this system. setenv is
    // not safe beside a getenv on another thread: the first call comes from the module's
    // start-up on the Max thread, before the banner and before any box, camera or pipeline
    // thread exists, and every later one finds "1" and sets nothing.
    if (::setenv(telemetryVariable, "1", 1) != 0)
        throw EnvVarError();
}

// The runtime's base entry point, the library loaded with its telemetry off; null when the
// entry point gives none.
const OrtApiBase* loadOrtApiBase(std::string_view library)
{
    switchOffTelemetry();
    void* handle = utility::loadRuntimeLibrary(library);
    using BaseEntry = const OrtApiBase* (*)();
    const auto entry = reinterpret_cast<BaseEntry>(dlsym(handle, "OrtGetApiBase"));
    if (entry == nullptr)
        throw std::runtime_error(fmt::format("{} has no OrtGetApiBase", library));
    return entry();
}

} // namespace

const OrtApi& loadOrtApi(std::string_view library)
{
    const OrtApiBase* base = loadOrtApiBase(library);
    const OrtApi* api = base != nullptr && base->GetApi != nullptr ? base->GetApi(ortApiVersion) : nullptr;
    if (api == nullptr)
        throw std::runtime_error(fmt::format("{} does not offer its interface of version {}", library, ortApiVersion));
    return *api;
}

std::string ortRuntimeVersion(std::string_view library)
{
    const OrtApiBase* base = loadOrtApiBase(library);
    const char* version = base != nullptr && base->GetVersionString != nullptr ? base->GetVersionString() : nullptr;
    if (version == nullptr)
        throw std::runtime_error(fmt::format("{} reports no version", library));
    return version;
}

} // namespace kx
