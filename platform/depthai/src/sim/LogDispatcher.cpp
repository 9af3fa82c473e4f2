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
    shared->thread = std::this_thread::get_id();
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
        const dai::LogMessage message = std::move(shared->pending.begin()->second);
        shared->pending.erase(shared->pending.begin());
        if (message.level < shared->level)
            continue;
        std::vector<int> ids;
        for (const auto& [id, callback] : shared->callbacks)
            ids.push_back(id);
        for (int id : ids) {
            // A callback removed meanwhile is not called any more.
            auto found = shared->callbacks.find(id);
            if (shared->stopping || found == shared->callbacks.end())
                continue;
            const auto callback = found->second;
            shared->running = id;
            lock.unlock();
            try {
                (*callback)(message);
            } catch (const std::exception& e) {
                dai::libraryLog().error("Log callback threw an exception: {}", e.what());
            } catch (...) {
                dai::libraryLog().error("Log callback threw an exception");
            }
            lock.lock();
            shared->running = -1;
            shared->changed.notify_all();
        }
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
    std::unique_lock lock(shared_->mutex);
    const bool removed = shared_->callbacks.erase(id) > 0;
    if (std::this_thread::get_id() != shared_->thread)
        shared_->changed.wait(lock, [&] { return shared_->running != id; });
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
