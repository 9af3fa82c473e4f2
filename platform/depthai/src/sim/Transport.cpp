/*
 * Queues messages by due time in a multimap under one mutex and one condition variable. push and
 * advance wake readers, pop hands out the earliest due message, and delivered ends the reader's
 * hold on it. With a clock, a message is due by the device clock, and only the newest due message
 * is kept. Without a clock, a message is due at or before the last advanced time. close empties
 * the queue and makes pop return null.
 */
#include "Transport.hpp"

#include <iterator>

namespace daisim {

Transport::Transport(std::optional<DeviceClock> clock) : clock_(clock) {}

std::chrono::nanoseconds Transport::now() const
{
    return clock_ ? clock_->now() : advanced_;
}

std::size_t Transport::dueCount() const
{
    // upper_bound counts the messages due at or before now, ties included.
    return static_cast<std::size_t>(std::distance(pending_.begin(), pending_.upper_bound(now())));
}

void Transport::push(std::shared_ptr<dai::ADatatype> message, std::chrono::nanoseconds due)
{
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    pending_.emplace(due, std::move(message));
    // A reader held back (a full blocking queue) leaves the slot full: of what is due, only
    // the newest stays.
    if (clock_)
        for (std::size_t due = dueCount(); due > 1; --due) {
            pending_.erase(pending_.begin());
            ++dropped_;
        }
    changed_.notify_all();
}

void Transport::advance(std::chrono::nanoseconds time)
{
    std::lock_guard lock(mutex_);
    if (time > advanced_)
        advanced_ = time;
    changed_.notify_all();
}

std::shared_ptr<dai::ADatatype> Transport::pop()
{
    std::unique_lock lock(mutex_);
    while (!closed_) {
        std::size_t due = dueCount();
        if (due > 0) {
            // The one slot holds only the newest of what arrived while the reader was away.
            for (; clock_ && due > 1; --due) {
                pending_.erase(pending_.begin());
                ++dropped_;
            }
            auto message = std::move(pending_.begin()->second);
            pending_.erase(pending_.begin());
            // Until delivered is called, inReader_ stops waitIdle from reporting idle.
            ++inReader_;
            return message;
        }
        // With a clock, sleep until the host time at which the earliest pending message falls due.
        // Otherwise only a push, advance, delivered or close can change what is due.
        if (clock_ && !pending_.empty())
            changed_.wait_until(lock, clock_->host(pending_.begin()->first));
        else
            changed_.wait(lock);
    }
    return nullptr;
}

void Transport::delivered()
{
    std::lock_guard lock(mutex_);
    --inReader_;
    ++delivered_;
    changed_.notify_all();
}

bool Transport::waitIdle(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] {
        // In real time, idle needs the queue empty, not-yet-due messages included. In step mode,
        // only messages due by the last advance count.
        const bool waiting = clock_ ? !pending_.empty() : dueCount() > 0;
        return closed_ || (!waiting && inReader_ == 0);
    });
}

void Transport::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    pending_.clear();
    changed_.notify_all();
}

std::uint64_t Transport::deliveredCount() const
{
    std::lock_guard lock(mutex_);
    return delivered_;
}

std::uint64_t Transport::droppedCount() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

} // namespace daisim
