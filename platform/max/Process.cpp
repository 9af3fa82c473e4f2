/*
 * Keeps process-wide host state in function-local statics: the version maxversion answers, the
 * quit tasks held by quittask_install until runQuitTasks drains them, and the library handles
 * whose ext_main has run. Each static is made on first use, and the two lists each have their own
 * mutex.
 */
#include "platform/max/Process.h"

#include "platform/max/MaxApi.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kxhost {
namespace {

std::atomic<short>& version()
{
    // setMaxVersion replaces this default; the atomic lets maxversion read it from any thread
    // without a lock.
    static std::atomic<short> value{0x0900};
    return value;
}

struct QuitTasks {
    std::mutex mutex;
    std::vector<std::pair<method, void*>> tasks;
};

QuitTasks& quitTasks()
{
    static QuitTasks instance;
    return instance;
}

// Libraries whose ext_main has run. Their handles are kept for the life of the process on
// purpose: an external is never unloaded.
struct Loaded {
    std::mutex mutex;
    std::set<void*> handles;
};

Loaded& loaded()
{
    static Loaded instance;
    return instance;
}

} // namespace

void setMaxVersion(short value)
{
    version().store(value);
}

void runQuitTasks()
{
    std::vector<std::pair<method, void*>> due;
    {
        std::scoped_lock lock(quitTasks().mutex);
        // Swapping the list out under the lock lets the tasks run unlocked, so a task may call
        // quittask_install without deadlocking; what it installs waits for the next runQuitTasks
        // call.
        due.swap(quitTasks().tasks);
    }
    for (auto [fn, arg] : due)
        fn(arg);
}

void loadExternal(const std::filesystem::path& path)
{
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        throw std::runtime_error(error ? error : ("cannot load " + path.string()));
    }
    {
        std::scoped_lock lock(loaded().mutex);
        // dlopen hands back the same handle for a library already loaded, so a failed insert means
        // ext_main ran before; the dlclose balances the reference this dlopen added.
        if (!loaded().handles.insert(handle).second) {
            ::dlclose(handle); // drops the extra reference; ext_main already ran
            return;
        }
    }
    void* entry = ::dlsym(handle, "ext_main");
    if (!entry)
        throw std::runtime_error(path.string() + " exports no ext_main");
    reinterpret_cast<void (*)(void*)>(entry)(nullptr);
}

} // namespace kxhost

extern "C" {

short maxversion(void)
{
    return kxhost::version().load();
}

void quittask_install(method m, void* a)
{
    if (!m)
        return;
    std::scoped_lock lock(kxhost::quitTasks().mutex);
    kxhost::quitTasks().tasks.emplace_back(m, a);
}

} // extern "C"
