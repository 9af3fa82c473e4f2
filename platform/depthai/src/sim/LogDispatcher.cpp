/*
 * Runs one worker thread that hands posted log messages to the callbacks in order of due time. The
 * state lives in Shared, which both this object and the thread hold, so a thread that is let go
 * keeps it alive. mutex guards the pending queue, the level and the wake-ups. callbacksMutex
 * guards the callback map and is held through one message's whole delivery, which is why add and
 * remove must not be called from a callback.
 */
#include "LogDispatcher.hpp"

#include "LibraryLog.hpp"
#include "QueueErrors.hpp"

namespace daisim {

LogDispatcher::LogDispatcher() : shared_(std::make_shared<Shared>())
{
    // The thread captures its own copy of the shared pointer rather than this.
    thread_ = std::thread([shared = shared_] { run(shared); });
}

LogDispatcher::~LogDispatcher() { stop(); }

void LogDispatcher::run(const std::shared_ptr<Shared>& shared)
{
    // Recorded so add and remove can tell a call from inside a callback.
    shared->thread = std::this_thread::get_id();
    std::unique_lock lock(shared->mutex);
    while (!shared->stopping) {
        if (shared->pending.empty()) {
            shared->changed.wait(lock);
            continue;
        }
        // The multimap keeps messages ordered by due time; messages posted for the same time keep
        // their posting order.
        const auto due = shared->pending.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            // A post or stop wakes the wait early; the loop then looks again at whatever is first.
            shared->changed.wait_until(lock, due);
            continue;
        }
        const dai::LogMessage message = std::move(shared->pending.begin()->second);
        shared->pending.erase(shared->pending.begin());
        // The level is checked at delivery, so a level change also filters messages already
        // queued.
        if (message.level < shared->level)
            continue;
        // Callbacks run without mutex, so post, setLevel and stop never wait behind them.
        lock.unlock();
        const bool delivered = deliver(*shared, message);
        lock.lock();
        // A failed delivery ends the thread; messages posted later are queued but never delivered.
        if (!delivered)
            return;
    }
}

bool LogDispatcher::deliver(Shared& shared, const dai::LogMessage& message)
{
    std::lock_guard callbacks(shared.callbacksMutex);
    try {
        for (const auto& [id, callback] : shared.callbacks) {
            // Checked between callbacks, so a stop during one message skips the remaining
            // callbacks.
            if (shared.stopping)
                return true;
            callback(message);
        }
    } catch (const std::exception& e) {
        dai::libraryLog().error("Log thread exception caught: {}", e.what());
        return false;
    }
    return true;
}

void LogDispatcher::post(dai::LogMessage message, std::chrono::steady_clock::time_point at)
{
    std::lock_guard lock(shared_->mutex);
    shared_->pending.emplace(at, std::move(message));
    shared_->changed.notify_all();
}

int LogDispatcher::add(Callback callback)
{
    if (std::this_thread::get_id() == shared_->thread.load())
        dai::fatalLibraryMisuse("DeviceBase::addLogCallback called from a log callback: the callback lock is held "
                                "there, so the call would wait for ever");
    std::lock_guard lock(shared_->callbacksMutex);
    const int id = shared_->nextId++;
    shared_->callbacks.emplace(id, std::move(callback));
    return id;
}

bool LogDispatcher::remove(int id)
{
    if (std::this_thread::get_id() == shared_->thread.load())
        dai::fatalLibraryMisuse("DeviceBase::removeLogCallback called from a log callback: the callback lock is "
                                "held there, so the call would wait for ever");
    std::lock_guard lock(shared_->callbacksMutex);
    return shared_->callbacks.erase(id) > 0;
}

void LogDispatcher::setLevel(dai::LogLevel level)
{
    std::lock_guard lock(shared_->mutex);
    shared_->level = level;
}

dai::LogLevel LogDispatcher::level() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->level;
}

void LogDispatcher::stop()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->changed.notify_all();
    }
    if (!thread_.joinable())
        return;
    // A callback that stops the dispatcher runs on this thread, which cannot join itself.
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

} // namespace daisim
