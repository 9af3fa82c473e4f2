// The one recorder of the host: every outlet message, console post and notification gets a
// global sequence number under one mutex, so orders across outlets and the console can be
// checked. Matrices and dictionaries are copied when their names are sent, because the
// external re-points or frees them right afterwards.
#pragma once

#include "platform/max/Events.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace kxhost {

enum class MatrixCopy { dense, digest, none };

class Recorder {
public:
    std::uint64_t record(Event event);

    std::vector<Event> events() const;
    std::vector<Event> eventsSince(std::uint64_t sequence) const;
    std::uint64_t lastSequence() const;
    void clear();
    // Drops the events up to and including sequence; later ones stay.
    void discardThrough(std::uint64_t sequence);

    void setMatrixCopy(MatrixCopy mode);
    MatrixCopy matrixCopy() const;

    // How many of the newest recorded matrices keep their dense copy; older ones keep only
    // their digest, so that a long run does not hold every frame it ever sent.
    void setDenseRetention(std::size_t matrices);

private:
    void trimDense(); // under mutex_

    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::deque<std::uint64_t> dense_; // sequences of events that still hold a dense copy
    std::size_t denseRetention_ = 16;
    std::uint64_t next_ = 1;
    MatrixCopy matrixCopy_ = MatrixCopy::dense;
};

Recorder& recorder();

} // namespace kxhost
