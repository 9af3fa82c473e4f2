/*
 * A send puts its message into messages_ under mutex_ and wakes the writer thread. The writer
 * takes one message at a time, marks writing_, and calls target_ outside the lock. A single
 * condition variable, changed_, serves senders waiting for room, the writer waiting for messages,
 * and waitIdle and waitWriting. An exception from target_ closes the queue with its text as the
 * reason, so every later send throws that text.
 */
#include "InputQueueState.hpp"

#include <optional>
#include <stdexcept>

#include "QueueErrors.hpp"
#include "sim/TimeScale.hpp"

namespace dai {

InputQueueState::InputQueueState(std::string name, Target target)
    : name_(std::move(name)), target_(std::move(target)), writer_([this](std::stop_token stop) { write(stop); })
{
}

InputQueueState::~InputQueueState() { close(); }

void InputQueueState::throwIfClosed() const
{
    if (closed_)
        throw std::runtime_error(reason_);
}

bool InputQueueState::enqueue(std::shared_ptr<const ADatatype> message, std::optional<std::chrono::nanoseconds> timeout)
{
    {
        std::unique_lock lock(mutex_);
        throwIfClosed();
        // Size 0 also discards anything still waiting, and the new message is dropped.
        if (maxSize_ == 0) {
            messages_.clear();
            return true;
        }
        if (!blocking_) {
            // For example, with a size of 2 and 2 messages waiting, the oldest is dropped and the
            // new one pushed, so 2 remain.
            while (messages_.size() >= maxSize_)
                messages_.pop_front();
        } else {
            auto room = [&] { return closed_ || messages_.size() < maxSize_; };
            if (!timeout)
                changed_.wait(lock, room);
            else if (!changed_.wait_for(lock, daisim::scaled(*timeout), room))
                return false;
            // A close during a timed wait returns false, while an endless wait throws the close
            // reason.
            if (closed_) {
                if (timeout)
                    return false;
                throw std::runtime_error(reason_);
            }
        }
        messages_.push_back(std::move(message));
    }
    // Notified after the lock is released; this wakes the writer and any waitIdle or waitWriting
    // callers.
    changed_.notify_all();
    return true;
}

void InputQueueState::send(std::shared_ptr<const ADatatype> message)
{
    enqueue(std::move(message), std::nullopt);
}

bool InputQueueState::send(std::shared_ptr<const ADatatype> message, std::chrono::milliseconds timeout)
{
    return enqueue(std::move(message), timeout);
}

void InputQueueState::write(std::stop_token stop)
{
    for (;;) {
        std::shared_ptr<const ADatatype> message;
        {
            std::unique_lock lock(mutex_);
            // This returns false only when a stop is requested while nothing is queued. close()
            // clears the queue before it requests the stop, so the writer then ends.
            if (!changed_.wait(lock, stop, [&] { return !messages_.empty(); }))
                return;
            message = std::move(messages_.front());
            messages_.pop_front();
            // writing_ lets waitIdle and waitWriting tell a message in flight from an idle queue.
            writing_ = true;
        }
        changed_.notify_all();
        std::string failure;
        try {
            // Called outside the lock, so sends and close proceed while a write waits. The stop
            // token lets close() abandon the write.
            target_(name_, *message, stop);
        } catch (const std::exception& e) {
            failure = failedWriteText(e.what());
        }
        bool closed = false;
        {
            std::lock_guard lock(mutex_);
            writing_ = false;
            // A failure after a host close keeps the host's reason.
            if (!failure.empty() && !closed_) {
                // The library's writer ends here; every later send throws what it met.
                closed_ = true;
                reason_ = std::move(failure);
                messages_.clear();
            }
            closed = closed_;
        }
        changed_.notify_all();
        // A closed queue ends the loop even before any stop is requested.
        if (closed)
            return;
    }
}

void InputQueueState::setMaxSize(unsigned int maxSize)
{
    std::lock_guard lock(mutex_);
    throwIfClosed();
    maxSize_ = maxSize;
}

unsigned int InputQueueState::maxSize() const
{
    std::lock_guard lock(mutex_);
    throwIfClosed();
    return maxSize_;
}

void InputQueueState::setBlocking(bool blocking)
{
    std::lock_guard lock(mutex_);
    throwIfClosed();
    blocking_ = blocking;
}

bool InputQueueState::blocking() const
{
    std::lock_guard lock(mutex_);
    throwIfClosed();
    return blocking_;
}

void InputQueueState::close(std::string reason)
{
    {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            closed_ = true;
            reason_ = std::move(reason);
            messages_.clear();
        }
    }
    changed_.notify_all();
    writer_.request_stop();
    // The join is skipped when close runs on the writer thread, because a thread cannot join
    // itself.
    if (writer_.joinable() && writer_.get_id() != std::this_thread::get_id())
        writer_.join();
}

bool InputQueueState::isClosed() const
{
    std::lock_guard lock(mutex_);
    return closed_;
}

bool InputQueueState::waitIdle(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    // Closing also counts as idle.
    return changed_.wait_until(lock, deadline, [&] { return closed_ || (messages_.empty() && !writing_); });
}

bool InputQueueState::waitWriting(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    // Closing ends this wait as well, so true does not always mean a write is in progress.
    return changed_.wait_until(lock, deadline, [&] { return closed_ || (messages_.empty() && writing_); });
}

} // namespace dai
