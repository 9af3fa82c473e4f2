// The shared state behind a DataInputQueue: the messages sent and not yet written (16,
// blocking, by default) and the writer thread that hands them to the device one at a time.
// A send returns once its message is queued; the device may read it much later, or never.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "depthai/pipeline/datatype/ADatatype.hpp"

namespace dai {

class InputQueueState {
public:
    // Writes one message to the device. It may wait (a device that does not read the
    // stream) until `stop` is requested; an exception is the link failing, which closes the
    // queue with that text.
    using Target = std::function<void(const std::string& stream, const ADatatype& message, std::stop_token stop)>;

    InputQueueState(std::string name, Target target);
    // Closes the queue and joins the writer.
    ~InputQueueState();
    InputQueueState(const InputQueueState&) = delete;
    InputQueueState& operator=(const InputQueueState&) = delete;

    const std::string& name() const { return name_; }

    // Both throw the close reason once the queue is closed. Size 0 drops the message; when
    // full a non-blocking queue drops its oldest, a blocking one waits for room: the first
    // form until there is room or the queue closes (then it throws), the second at most
    // `timeout` (scaled by the simulator's time scale) and returns false without queueing.
    void send(std::shared_ptr<const ADatatype> message);
    bool send(std::shared_ptr<const ADatatype> message, std::chrono::milliseconds timeout);

    // Throw the close reason once closed; the new values apply from the next send.
    void setMaxSize(unsigned int maxSize);
    unsigned int maxSize() const;
    void setBlocking(bool blocking);
    bool blocking() const;

    // `reason` is what sends throw from then on: empty for a close by the host. Stops the
    // writer (a message being written is given up) and joins it.
    void close(std::string reason = {});
    bool isClosed() const;

    // True once nothing sent waits or is being written (or the queue closed); false when the
    // deadline passes first.
    bool waitIdle(std::chrono::steady_clock::time_point deadline);
    // True once the writer holds a message and nothing else waits (or the queue closed);
    // false when the deadline passes first.
    bool waitWriting(std::chrono::steady_clock::time_point deadline);

private:
    // Queues under the lock; false when a timed wait for room ran out.
    bool enqueue(std::shared_ptr<const ADatatype> message, std::optional<std::chrono::nanoseconds> timeout);
    void write(std::stop_token stop);
    void throwIfClosed() const;

    const std::string name_;
    const Target target_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::shared_ptr<const ADatatype>> messages_;
    unsigned int maxSize_ = 16;
    bool blocking_ = true;
    bool writing_ = false;
    bool closed_ = false;
    std::string reason_;
    // Last: it starts once everything above is ready, and is joined first.
    std::jthread writer_;
};

} // namespace dai
