#include "Transport.hpp"

namespace daisim {

Transport::Transport(std::size_t capacity) : capacity_(capacity) {}

void Transport::push(std::shared_ptr<dai::ADatatype> message)
{
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    if (capacity_ > 0 && pending_.size() >= capacity_) {
        pending_.pop_front();
        ++dropped_;
    }
    pending_.push_back(std::move(message));
    changed_.notify_all();
}

std::shared_ptr<dai::ADatatype> Transport::pop()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || !pending_.empty(); });
    if (closed_)
        return nullptr;
    auto message = std::move(pending_.front());
    pending_.pop_front();
    ++inReader_;
    return message;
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
    return changed_.wait_until(lock, deadline, [&] { return closed_ || (pending_.empty() && inReader_ == 0); });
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
