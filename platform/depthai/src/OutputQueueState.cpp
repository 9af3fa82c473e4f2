/*
 * store pushes messages under mutex_ and wakes take through pushed_. take and takeAll pop messages
 * and wake a blocked store through popped_. Callbacks live apart, under callbacksMutex_, and
 * runCallbacks runs them on its caller's thread. Adding or removing a callback from inside one is
 * refused, because that lock is held at the time. close clears the messages and wakes both sides;
 * after it, reads and option calls throw the reason.
 */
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

void OutputQueueState::runCallbacks(const std::shared_ptr<ADatatype>& message)
{
    // A closed queue runs no callbacks.
    if (isClosed())
        return;
    std::lock_guard lock(callbacksMutex_);
    // Records the running thread so that refuseFromCallback can detect a call made from inside a
    // callback.
    callbackThread_ = std::this_thread::get_id();
    for (const auto& [id, callback] : callbacks_) {
        try {
            callback(name_, message);
        } catch (const std::exception& e) {
            // A callback's std::exception is logged and the remaining callbacks still run.
            libraryLog().error("Callback with id: {} throwed an exception: {}", id, e.what());
        }
    }
    callbackThread_ = std::thread::id{};
}

bool OutputQueueState::store(const std::shared_ptr<ADatatype>& message)
{
    {
        std::unique_lock lock(mutex_);
        // Storing into a closed queue returns false instead of throwing.
        if (closed_)
            return false;
        if (maxSize_ == 0) {
            messages_.clear();
            return true;
        }
        if (!blocking_) {
            // For example, with a size of 3 and 3 messages stored, the oldest is dropped before
            // the push.
            while (messages_.size() >= maxSize_)
                messages_.pop_front();
        } else {
            // The size is read again only when a take or the close wakes this wait.
            popped_.wait(lock, [&] { return closed_ || messages_.size() < maxSize_; });
            if (closed_)
                return false;
        }
        messages_.push_back(message);
    }
    pushed_.notify_all();
    return true;
}

void OutputQueueState::throwIfClosed() const
{
    if (closed_)
        throw std::runtime_error(reason_);
}

std::shared_ptr<ADatatype> OutputQueueState::front()
{
    std::lock_guard lock(mutex_);
    throwIfClosed();
    return messages_.empty() ? nullptr : messages_.front();
}

std::shared_ptr<ADatatype> OutputQueueState::take(std::optional<std::chrono::nanoseconds> timeout)
{
    std::shared_ptr<ADatatype> message;
    {
        std::unique_lock lock(mutex_);
        throwIfClosed();
        auto ready = [&] { return closed_ || !messages_.empty(); };
        if (!timeout)
            pushed_.wait(lock, ready);
        else if (timeout->count() > 0)
            pushed_.wait_for(lock, daisim::scaled(*timeout), ready);
        // A timed wait that ran out, a zero timeout, or a close during a timed wait all return
        // nullptr.
        if (messages_.empty()) {
            // An endless wait ends only by the close, which it reports.
            if (!timeout)
                throwIfClosed();
            return nullptr;
        }
        message = std::move(messages_.front());
        messages_.pop_front();
    }
    popped_.notify_all();
    return message;
}

std::vector<std::shared_ptr<ADatatype>> OutputQueueState::takeAll()
{
    std::vector<std::shared_ptr<ADatatype>> all;
    {
        std::lock_guard lock(mutex_);
        throwIfClosed();
        // Messages come out oldest first, and the queue is left empty.
        all.assign(messages_.begin(), messages_.end());
        messages_.clear();
    }
    popped_.notify_all();
    return all;
}

void OutputQueueState::refuseFromCallback(const char* call) const
{
    if (callingBackHere())
        fatalLibraryMisuse(std::string(call) + " called from a callback of queue '" + name_ +
                           "': the callback lock is held there, so the call would wait for ever");
}

int OutputQueueState::addCallback(Callback callback)
{
    refuseFromCallback("DataOutputQueue::addCallback");
    std::lock_guard lock(callbacksMutex_);
    // Each add takes the next id, so ids are not reused while the queue lives.
    const int id = nextCallbackId_++;
    callbacks_.emplace(id, std::move(callback));
    return id;
}

bool OutputQueueState::removeCallback(int id)
{
    refuseFromCallback("DataOutputQueue::removeCallback");
    std::lock_guard lock(callbacksMutex_);
    return callbacks_.erase(id) > 0;
}

// The options wake nobody: a reader waiting for room keeps waiting on the old condition.
void OutputQueueState::setMaxSize(unsigned int maxSize)
{
    std::lock_guard lock(mutex_);
    throwIfClosed();
    maxSize_ = maxSize;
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
}

bool OutputQueueState::blocking() const
{
    std::lock_guard lock(mutex_);
    throwIfClosed();
    return blocking_;
}

void OutputQueueState::close(std::string reason)
{
    {
        std::lock_guard lock(mutex_);
        // A second close keeps the first reason.
        if (closed_)
            return;
        closed_ = true;
        reason_ = std::move(reason);
        messages_.clear();
    }
    pushed_.notify_all();
    popped_.notify_all();
}

bool OutputQueueState::isClosed() const
{
    std::lock_guard lock(mutex_);
    return closed_;
}

} // namespace dai
