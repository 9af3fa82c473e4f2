// The shared state behind a DataOutputQueue: the stored messages and the callbacks. The
// stream's reader thread stores each message and then runs the callbacks; the host takes
// stored messages.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "depthai/pipeline/datatype/ADatatype.hpp"

namespace dai {

class OutputQueueState {
public:
    using Callback = std::function<void(std::string, std::shared_ptr<ADatatype>)>;

    OutputQueueState(std::string name, unsigned int maxSize, bool blocking);

    const std::string& name() const { return name_; }

    // Reader side. Stores the message (size 0 stores nothing; when full a non-blocking queue
    // drops its oldest, a blocking one waits for room). False once the queue is closed.
    bool store(const std::shared_ptr<ADatatype>& message);
    // Runs every callback on the message in id order; an exception is logged and the next
    // callback still runs. Stops when the queue closes.
    void runCallbacks(const std::shared_ptr<ADatatype>& message);

    // Host side; each throws once the queue is closed.
    std::shared_ptr<ADatatype> front();
    std::shared_ptr<ADatatype> take(std::optional<std::chrono::nanoseconds> timeout);
    std::vector<std::shared_ptr<ADatatype>> takeAll();
    int addCallback(Callback callback);
    bool removeCallback(int id);
    void setMaxSize(unsigned int maxSize);
    unsigned int maxSize() const;
    void setBlocking(bool blocking);
    bool blocking() const;

    void close();
    bool isClosed() const;

private:
    void throwIfClosed() const;

    const std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<ADatatype>> messages_;
    std::map<int, std::shared_ptr<const Callback>> callbacks_;
    int nextCallbackId_ = 0;
    unsigned int maxSize_;
    bool blocking_;
    bool closed_ = false;
};

// The shared state behind a DataInputQueue: where its sends go.
class InputQueueState {
public:
    using Target = std::function<void(const std::string& stream, const ADatatype& message)>;

    InputQueueState(std::string name, Target target);

    const std::string& name() const { return name_; }
    void send(const ADatatype& message);
    void setMaxSize(unsigned int maxSize);
    unsigned int maxSize() const;
    void setBlocking(bool blocking);
    bool blocking() const;
    void close();
    bool isClosed() const;

private:
    const std::string name_;
    const Target target_;
    mutable std::mutex mutex_;
    unsigned int maxSize_ = 16;
    bool blocking_ = true;
    bool closed_ = false;
};

} // namespace dai
