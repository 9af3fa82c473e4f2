/*
 * Keeps one OpenCV OpenCL execution context per registered object, all made on a single shared
 * context for the process-wide device choice, and decides on each call whether to bind, switch off
 * or change device. Every public entry takes the registry mutex first, and the binding then takes
 * the global lock exclusively; ocl_current_device only reads the choice under a shared lock.
 * Objects are inserted, marked running on open (which binds their context on that thread), and
 * removed. A switch-off or device change is refused while any object is marked running, and it
 * empties every stored context, so each object's next binding rebuilds its context on the new
 * device.
 */
#include "media/OclContexts.h"

#include "media/KeptAtExit.h"
#include "media/OclBufferPools.h"
#include "media/OclDeviceList.h"
#include "utility/SrwMutex.h"

#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace kx::media {
namespace {

// Below every valid position: bindLocked treats it like 0 through its `current <= 0` test, and
// ocl_current_device reports it as 0.
constexpr std::int32_t noChoiceYet = -999;

constexpr const char* notAvailable = "OpenCL device not available; choose another device";
constexpr const char* whileRunning = "OpenCL options can not be changed while any kx.oriel is running";
constexpr const char* registryError = "Unexpected error with shared registry";

struct ocl_registry_entry {
    bool running = false;
    // Empty until first bound, emptied at every device change.
    cv::ocl::OpenCLExecutionContext context;
};

using ocl_shared_registry = std::unordered_map<ocl_object_key, ocl_registry_entry>;

struct OpenCLState {
    std::mutex registryMutex;
    ocl_shared_registry registry; // under registryMutex

    // The global OpenCL lock: exclusive for a whole binding (which also holds the registry
    // mutex, taken first), shared to read the device in use.
    utility::SrwMutex globalLock;
    std::int32_t current = noChoiceYet;
    cv::ocl::Context shared;
};

OpenCLState& state()
{
    static KeptAtExit<OpenCLState> kept;
    return *kept;
}

using RegistryLock = std::unique_lock<std::mutex>;

bool anyRunning(const ocl_shared_registry& registry)
{
    return std::ranges::any_of(registry, [](const auto& item) { return item.second.running; });
}

// The pool buffers are released before the contexts are cleared, so no reserved buffer outlives
// the context it was made in.
void dropContexts(OpenCLState& s)
{
    ocl_release_buffer_pools();
    for (auto& [key, entry] : s.registry)
        entry.context = {};
}

int bindOnThread(OpenCLState& s, ocl_object_key key)
{
    ocl_registry_entry& entry = s.registry[key];
    if (entry.context.empty()) {
        // Device 0 of the shared context is the chosen device, because changeDevice only keeps
        // shared contexts with exactly one device.
        entry.context = cv::ocl::OpenCLExecutionContext::create(s.shared, s.shared.device(0));
        entry.context.setUseOpenCL(true);
    }
    entry.context.bind();
    return s.current;
}

int switchOff(OpenCLState& s)
{
    if (anyRunning(s.registry))
        throw std::runtime_error(whileRunning);
    dropContexts(s);
    s.shared = cv::ocl::Context{};
    cv::ocl::setUseOpenCL(false);
    s.current = 0;
    return 0;
}

int changeDevice(OpenCLState& s, int device)
{
    if (anyRunning(s.registry))
        throw std::runtime_error(whileRunning);
    // The position has already been range-checked in bindLocked, so the index is within the list.
    const ocl_device_info& entry = ocl_devices()[static_cast<std::size_t>(device)];
    if (!entry.available)
        throw std::runtime_error(notAvailable);
    dropContexts(s);
    cv::ocl::Context context = cv::ocl::Context::create(*ocl_selection_text(entry, static_cast<std::size_t>(device)));
    // A selection text can match several devices or none, and only a context with exactly one
    // device is accepted.
    if (context.empty() || context.ndevices() != 1)
        throw std::runtime_error(notAvailable);
    // The calling thread is not bound: the next binding of each object, on whichever
    // thread, makes that object's context on the new device.
    s.shared = std::move(context);
    s.current = device;
    return device;
}

// The binding itself, for a caller that already holds the registry mutex.
int bindLocked(OpenCLState& s, const RegistryLock&, ocl_object_key key, std::optional<int> device)
{
    std::unique_lock global(s.globalLock);
    if (device) {
        if (*device < 0 || static_cast<std::size_t>(*device) >= ocl_devices().size())
            throw std::runtime_error(notAvailable);
    } else {
        // With no device given and nothing chosen yet (-999) or OpenCL off (0), the thread only
        // has OpenCL disabled; no context is made and the registry entry is untouched.
        if (s.current <= 0) {
            cv::ocl::setUseOpenCL(false);
            return 0;
        }
        device = s.current;
    }
    if (*device == 0)
        return switchOff(s);
    if (*device == s.current)
        return bindOnThread(s, key);
    return changeDevice(s, *device);
}

} // namespace

int ocl_bind_device(ocl_object_key key, std::optional<int> device)
{
    OpenCLState& s = state();
    RegistryLock registry(s.registryMutex);
    return bindLocked(s, registry, key, device);
}

int ocl_current_device()
{
    OpenCLState& s = state();
    // The list always holds at least the "off" and default entries, so `last` is at least 1.
    // Traced: current -999 gives max(min(-999, last), 0) = 0.
    const auto last = static_cast<std::int32_t>(ocl_devices().size()) - 1;
    std::shared_lock global(s.globalLock);
    // The upper bound first: without devices the answer is 0, where std::clamp's bounds
    // would be inverted.
    return std::max(std::min(s.current, last), 0);
}

void ocl_registry_insert(ocl_object_key key)
{
    OpenCLState& s = state();
    std::lock_guard registry(s.registryMutex);
    // An existing entry is also overwritten: its context is dropped and its running mark cleared,
    // with no check.
    s.registry[key] = ocl_registry_entry{};
}

void ocl_registry_remove(ocl_object_key key)
{
    OpenCLState& s = state();
    std::lock_guard registry(s.registryMutex);
    if (s.registry.erase(key) == 0)
        throw std::runtime_error(registryError);
}

void ocl_registry_set_running(ocl_object_key key, bool running)
{
    OpenCLState& s = state();
    RegistryLock registry(s.registryMutex);
    const auto found = s.registry.find(key);
    if (found == s.registry.end())
        throw std::runtime_error(registryError);
    // Only a change from closed to open binds. Marking an already running object as running again,
    // or closing one, binds nothing.
    const bool wasRunning = std::exchange(found->second.running, running);
    if (!wasRunning && running)
        bindLocked(s, registry, key, std::nullopt);
}

} // namespace kx::media
