/*
 * Finds the folder of this shared library and loads runtime libraries from it. A load-time
 * constructor records the library's base address, and getMainDllDirectory derives and caches the
 * folder through dladdr. delayLoadNotifyHook opens a named library there, and loadRuntimeLibrary
 * falls back to dlopen's own search. An unload-time destructor raises the process-wide termination
 * flag.
 */
#include "utility/ModuleFolder.h"

#include "utility/ControlCharacters.h"

#include <dlfcn.h>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace kx {

std::atomic<const void*> mainDllModule{nullptr};

namespace {

std::atomic<bool> terminating{false};

// The loader runs these when it maps and unmaps our library: all they do is note the
// module and raise the termination flag.
[[gnu::constructor]] void onLibraryLoad()
{
    Dl_info info{};
    // The address of a function inside this library lets dladdr find the library that holds it.
    if (dladdr(reinterpret_cast<const void*>(&onLibraryLoad), &info) != 0)
        mainDllModule.store(info.dli_fbase);
}

[[gnu::destructor]] void onLibraryUnload()
{
    utility::setImageLibraryTerminating();
}

std::string computeMainDllDirectory()
{
    if (mainDllModule.load() == nullptr)
        throw std::runtime_error("mainDllModule=nullptr likely called before DllMain()");
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&onLibraryLoad), &info) == 0 || info.dli_fname == nullptr)
        throw std::runtime_error("dladdr found no file name for this library");
    std::string path = std::filesystem::absolute(info.dli_fname).string();
    // Keeps everything up to and including the last '/', so "/opt/x/lib.so" gives "/opt/x/".
    path.erase(path.find_last_of('/') + 1);
    return path;
}

void debugOutput(const std::string& line)
{
    std::fputs(line.c_str(), stderr);
}

} // namespace

std::string getMainDllDirectory()
{
    // Computed once; a failure leaves it unset so the next call tries again.
    static std::mutex mutex;
    static std::optional<std::string> folder;
    // The mutex keeps two first calls from computing and storing the folder at the same time.
    std::lock_guard lock(mutex);
    if (!folder) {
        try {
            folder = computeMainDllDirectory();
        } catch (const std::exception& e) {
            debugOutput(fmt::format("error: getMainDllDirectory() {}\n", e.what()));
            return {};
        }
    }
    return *folder;
}

} // namespace kx

namespace kx::utility {

bool imageLibraryTerminating() noexcept
{
    return terminating.load();
}

void setImageLibraryTerminating() noexcept
{
    terminating.store(true);
}

void* delayLoadNotifyHook(unsigned notification, std::string_view library)
{
    // Any other notification gets a null result and is left to the default handling.
    if (notification != preLoadLibraryNotification)
        return nullptr;
    const std::string folder = getMainDllDirectory();
    if (folder.empty()) {
        debugOutput(fmt::format("__pfnDliNotifyHook2({}, {}) {} {}\n", notification, library,
                                "failed to get main dll directory", ""));
        return nullptr;
    }
    // The folder ends in '/', so the name is appended directly.
    const std::string path = folder + std::string{library};
    // RTLD_NOW resolves every symbol at open, so a library missing a dependency fails here rather
    // than at its first call.
    if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
        return handle;
    const char* reason = dlerror();
    debugOutput(fmt::format("__pfnDliNotifyHook2({}, {}) {} {}\n", notification, library, path,
                            reason ? reason : "failed dlopen(), failed dlerror()"));
    return nullptr;
}

void* loadRuntimeLibrary(std::string_view library)
{
    if (void* handle = delayLoadNotifyHook(preLoadLibraryNotification, library))
        return handle;
    const std::string name{library};
    // A name without '/' makes dlopen search the system's default paths.
    if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL))
        return handle;
    const char* reason = dlerror();
    // The loader's words quote the path of the file it tried.
    throw std::runtime_error(fmt::format("unable to load {}: {}", escapeControlCharacters(library),
                                         escapeLibraryMessage(reason ? reason : "unknown error")));
}

} // namespace kx::utility
