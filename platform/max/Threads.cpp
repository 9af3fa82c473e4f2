/*
 * Tracks the main thread in an atomic id, first set by whichever thread first asks about it, and a
 * per-thread name stack made of ThreadNameScope objects, each restoring the name it replaced.
 */
#include "platform/max/Threads.h"

#include <atomic>
#include <thread>

namespace kxhost {
namespace {

std::atomic<std::thread::id>& mainThread()
{
    static std::atomic<std::thread::id> id{std::this_thread::get_id()};
    return id;
}

thread_local std::string scopedName;

} // namespace

void claimMainThread()
{
    mainThread().store(std::this_thread::get_id());
}

bool onMainThread()
{
    return mainThread().load() == std::this_thread::get_id();
}

std::string threadName()
{
    if (!scopedName.empty())
        return scopedName;
    return onMainThread() ? "main" : "thread";
}

ThreadNameScope::ThreadNameScope(std::string name) : previous_(std::move(scopedName))
{
    scopedName = std::move(name);
}

ThreadNameScope::~ThreadNameScope()
{
    scopedName = std::move(previous_);
}

} // namespace kxhost
