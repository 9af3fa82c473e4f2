#include "OutputQueueState.hpp"

#include <stdexcept>

#include "LibraryLog.hpp"
#include "QueueErrors.hpp"
#include "sim/TimeScale.hpp"

namespace dai {

OutputQueueState::OutputQueueState(std::string name, unsigned int maxSize, bool blocking)
    : name_(std::move(name)), maxSize_(maxSize), blocking_(blocking)
{
}

bool OutputQueueState::store(const std::shared_ptr<ADatatype>& message)
{
    std::unique_lock lock(mutex_);
    if (blocking_)
        changed_.wait(lock, [&] { return closed_ || !blocking_ || messages_.size() < maxSize_ || maxSize_ == 0; });
    if (closed_)
        return false;
    if (maxSize_ == 0)
        return true;
    while (messages_.size() >= maxSize_)
        messages_.pop_front();
    messages_.push_back(message);
    changed_.notify_all();
    return true;
}

void OutputQueueState::runCallbacks(const std::shared_ptr<ADatatype>& message)
{
    std::vector<std::pair<int, std::shared_ptr<const Callback>>> callbacks;
    {
        std::lock_guard lock(mutex_);
        callbacks.assign(callbacks_.begin(), callbacks_.end());
    }
    for (const auto& [id, callback] : callbacks) {
        if (isClosed())
            return;
        try {
            (*callback)(name_, message);
        } catch (const std::exception& e) {
            libraryLog().error("Callback with id: {} throwed an exception: {}", id, e.what());
        } catch (...) {
            libraryLog().error("Callback with id: {} throwed an exception: {}", id, "unknown exception");
        }
    }
}

void OutputQueueState::throwIfClosed() const
{
    if (closed_)
        throw std::runtime_error(closedQueueText(name_));
}

std::shared_ptr<ADatatype> OutputQueueState::front()
{
    std::lock_guard lock(mutex_);
    throwIfClosed();
    return messages_.empty() ? nullptr : messages_.front();
}

std::shared_ptr<ADatatype> OutputQueueState::take(std::optional<std::chrono::nanoseconds> timeout)
{
    std::unique_lock lock(mutex_);
    auto ready = [&] { return closed_ || !messages_.empty(); };
    if (!timeout)
        changed_.wait(lock, ready);
    else if (timeout->count() > 0)
        changed_.wait_for(lock, daisim::scaled(*timeout), ready);
    throwIfClosed();
    if (messages_.empty())
        return nullptr;
    auto message = std::move(messages_.front());
    messages_.pop_front();
    changed_.notify_all();
    return message;
}

std::vector<std::shared_ptr<ADatatype>> OutputQueueState::takeAll()
{
    std::lock_guard lock(mutex_);
    throwIfClosed();
    std::vector<std::shared_ptr<ADatatype>> all(messages_.begin(), messages_.end());
    messages_.clear();
    changed_.notify_all();
    return all;
}

int OutputQueueState::addCallback(Callback callback)
{
    std::lock_guard lock(mutex_);
    throwIfClosed();
    const int id = nextCallbackId_++;
    callbacks_.emplace(id, std::make_shared<const Callback>(std::move(callback)));
    return id;
}

bool OutputQueueState::removeCallback(int id)
{
    std::lock_guard lock(mutex_);
    throwIfClosed();
    return callbacks_.erase(id) > 0;
}

void OutputQueueState::setMaxSize(unsigned int maxSize)
{
    std::lock_guard lock(mutex_);
    throwIfClosed();
    maxSize_ = maxSize;
    while (maxSize_ > 0 && messages_.size() > maxSize_)
        messages_.pop_front();
    if (maxSize_ == 0)
        messages_.clear();
    changed_.notify_all();
}

unsigned int OutputQueueState::maxSize() const
{
    std::lock_guard lock(mutex_);
    throwIfClosed();
    return maxSize_;
}

void OutputQueueState::setBlocking(bool blocking)
{
    std::lock_guard lock(mutex_);
    throwIfClosed();
    blocking_ = blocking;
    changed_.notify_all();
}

bool OutputQueueState::blocking() const
{
    std::lock_guard lock(mutex_);
    throwIfClosed();
    return blocking_;
}

void OutputQueueState::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    messages_.clear();
    changed_.notify_all();
}

bool OutputQueueState::isClosed() const
{
    std::lock_guard lock(mutex_);
    return closed_;
}

InputQueueState::InputQueueState(std::string name, Target target) : name_(std::move(name)), target_(std::move(target))
{
}

void InputQueueState::send(const ADatatype& message)
{
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            throw std::runtime_error(closedQueueText(name_));
    }
    target_(name_, message);
}

void InputQueueState::setMaxSize(unsigned int maxSize)
{
    std::lock_guard lock(mutex_);
    if (closed_)
        throw std::runtime_error(closedQueueText(name_));
    maxSize_ = maxSize;
}

unsigned int InputQueueState::maxSize() const
{
    std::lock_guard lock(mutex_);
    return maxSize_;
}

void InputQueueState::setBlocking(bool blocking)
{
    std::lock_guard lock(mutex_);
    if (closed_)
        throw std::runtime_error(closedQueueText(name_));
    blocking_ = blocking;
}

bool InputQueueState::blocking() const
{
    std::lock_guard lock(mutex_);
    return blocking_;
}

void InputQueueState::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
}

bool InputQueueState::isClosed() const
{
    std::lock_guard lock(mutex_);
    return closed_;
}

} // namespace dai
