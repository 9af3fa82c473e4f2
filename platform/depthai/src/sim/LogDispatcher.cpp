#include "LogDispatcher.hpp"

#include "LibraryLog.hpp"

namespace daisim {

LogDispatcher::LogDispatcher() : shared_(std::make_shared<Shared>())
{
    thread_ = std::thread([shared = shared_] { run(shared); });
}

LogDispatcher::~LogDispatcher() { stop(); }

void LogDispatcher::run(const std::shared_ptr<Shared>& shared)
{
    std::unique_lock lock(shared->mutex);
    while (!shared->stopping) {
        if (shared->pending.empty()) {
            shared->changed.wait(lock);
            continue;
        }
        const auto due = shared->pending.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            shared->changed.wait_until(lock, due);
            continue;
        }
        dai::LogMessage message = std::move(shared->pending.begin()->second);
        shared->pending.erase(shared->pending.begin());
        if (message.level < shared->level)
            continue;
        // Taken before the callback list is copied, so a removal that follows waits for us.
        std::unique_lock calling(shared->calling);
        std::vector<std::shared_ptr<const Callback>> callbacks;
        for (const auto& [id, callback] : shared->callbacks)
            callbacks.push_back(callback);
        lock.unlock();
        for (const auto& callback : callbacks) {
            if (shared->stopping)
                break;
            try {
                (*callback)(message);
            } catch (const std::exception& e) {
                dai::libraryLog().error("Log callback threw an exception: {}", e.what());
            } catch (...) {
                dai::libraryLog().error("Log callback threw an exception");
            }
        }
        calling.unlock();
        lock.lock();
    }
}

void LogDispatcher::post(dai::LogMessage message, std::chrono::steady_clock::time_point at)
{
    std::lock_guard lock(shared_->mutex);
    shared_->pending.emplace(at, std::move(message));
    shared_->changed.notify_all();
}

int LogDispatcher::add(Callback callback)
{
    std::lock_guard lock(shared_->mutex);
    const int id = shared_->nextId++;
    shared_->callbacks.emplace(id, std::make_shared<const Callback>(std::move(callback)));
    return id;
}

bool LogDispatcher::remove(int id)
{
    bool removed;
    {
        std::lock_guard lock(shared_->mutex);
        removed = shared_->callbacks.erase(id) > 0;
    }
    if (removed && std::this_thread::get_id() != thread_.get_id())
        std::lock_guard wait(shared_->calling);
    return removed;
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
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

} // namespace daisim
