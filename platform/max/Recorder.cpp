/*
 * Gives each recorded event the next sequence number under one mutex and appends it, so events_
 * stays sorted by sequence, which the binary searches in eventsSince, discardThrough and trimDense
 * rely on. dense_ lists, oldest first, the sequences of events whose matrix still has bytes;
 * trimDense empties the oldest of them once there are more than the retention count.
 */
#include "platform/max/Recorder.h"

#include <algorithm>

namespace kxhost {

std::uint64_t Recorder::record(Event event)
{
    std::scoped_lock lock(mutex_);
    // Numbers start at 1 and clear does not reset them, so a sequence is never reused and
    // lastSequence is 0 only before the first record.
    event.sequence = next_++;
    if (event.matrix && !event.matrix->bytes.empty())
        dense_.push_back(event.sequence);
    events_.push_back(std::move(event));
    trimDense();
    return events_.back().sequence;
}

void Recorder::trimDense()
{
    while (dense_.size() > denseRetention_) {
        const std::uint64_t oldest = dense_.front();
        dense_.pop_front();
        auto found = std::lower_bound(events_.begin(), events_.end(), oldest,
                                      [](const Event& e, std::uint64_t s) { return e.sequence < s; });
        // The event may already be gone through discardThrough or clear, so the search result is
        // checked before its bytes are dropped; shrink_to_fit then returns their memory.
        if (found != events_.end() && found->sequence == oldest && found->matrix) {
            found->matrix->bytes.clear();
            found->matrix->bytes.shrink_to_fit();
        }
    }
}

void Recorder::setDenseRetention(std::size_t matrices)
{
    std::scoped_lock lock(mutex_);
    denseRetention_ = matrices;
    trimDense();
}

std::vector<Event> Recorder::events() const
{
    std::scoped_lock lock(mutex_);
    return events_;
}

std::vector<Event> Recorder::eventsSince(std::uint64_t sequence) const
{
    std::scoped_lock lock(mutex_);
    // upper_bound takes only events strictly after sequence: eventsSince(0) returns all of them,
    // eventsSince(lastSequence()) none.
    auto first = std::upper_bound(events_.begin(), events_.end(), sequence,
                                  [](std::uint64_t s, const Event& e) { return s < e.sequence; });
    return {first, events_.end()};
}

std::uint64_t Recorder::lastSequence() const
{
    std::scoped_lock lock(mutex_);
    return next_ - 1;
}

void Recorder::clear()
{
    std::scoped_lock lock(mutex_);
    events_.clear();
    dense_.clear();
}

void Recorder::discardThrough(std::uint64_t sequence)
{
    std::scoped_lock lock(mutex_);
    auto last = std::upper_bound(events_.begin(), events_.end(), sequence,
                                 [](std::uint64_t s, const Event& e) { return s < e.sequence; });
    events_.erase(events_.begin(), last);
}

void Recorder::setMatrixCopy(MatrixCopy mode)
{
    std::scoped_lock lock(mutex_);
    matrixCopy_ = mode;
}

MatrixCopy Recorder::matrixCopy() const
{
    std::scoped_lock lock(mutex_);
    return matrixCopy_;
}

Recorder& recorder()
{
    static Recorder instance;
    return instance;
}

} // namespace kxhost
