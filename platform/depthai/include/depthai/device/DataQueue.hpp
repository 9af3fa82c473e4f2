// Host ends of a device's streams, created when the graph starts with 16 messages each,
// blocking. An output queue's reader thread stores each message (at most getMaxSize()
// messages; when full a non-blocking queue drops its oldest, a blocking one holds the stream
// back until a get makes room) and then hands it to every callback, in arrival order and
// with the queue's callback lock held, so a callback finds its message queued already.
// Changing the options wakes nobody. An input queue keeps what is sent until its writer
// thread has written it to the device. After the queue's own close() the getters and sends
// throw std::runtime_error with an empty text; once the device closed (which closes the link
// before the queues) or the link failed, an output queue's getters throw the link's text.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "depthai/pipeline/datatype/ADatatype.hpp"

namespace dai {

class OutputQueueState;
class InputQueueState;

class DataOutputQueue {
public:
    using CallbackId = int;

    explicit DataOutputQueue(std::shared_ptr<OutputQueueState> state);

    std::string getName() const;
    bool isClosed() const;
    void close();
    void setMaxSize(unsigned int maxSize);
    unsigned int getMaxSize() const;
    void setBlocking(bool blocking);
    bool getBlocking() const;

    CallbackId addCallback(std::function<void(std::string, std::shared_ptr<ADatatype>)> callback);
    CallbackId addCallback(std::function<void(std::shared_ptr<ADatatype>)> callback);
    CallbackId addCallback(std::function<void()> callback);
    bool removeCallback(CallbackId callbackId);

    template <class T = ADatatype>
    bool has()
    {
        return static_cast<bool>(std::dynamic_pointer_cast<T>(front()));
    }

    template <class T = ADatatype>
    std::shared_ptr<T> tryGet()
    {
        return std::dynamic_pointer_cast<T>(take(std::chrono::nanoseconds(0)));
    }

    template <class T = ADatatype>
    std::shared_ptr<T> get()
    {
        return std::dynamic_pointer_cast<T>(take(std::nullopt));
    }

    // Waits at most `timeout`, scaled by the simulator's time scale; null with hasTimedout
    // also when the queue closes meanwhile.
    template <class T = ADatatype, typename Rep, typename Period>
    std::shared_ptr<T> get(std::chrono::duration<Rep, Period> timeout, bool& hasTimedout)
    {
        auto message = take(std::chrono::duration_cast<std::chrono::nanoseconds>(timeout));
        hasTimedout = !message;
        return std::dynamic_pointer_cast<T>(message);
    }

    // Oldest first; never waits.
    template <class T = ADatatype>
    std::vector<std::shared_ptr<T>> tryGetAll()
    {
        std::vector<std::shared_ptr<T>> result;
        for (auto& message : takeAll())
            result.push_back(std::dynamic_pointer_cast<T>(message));
        return result;
    }

private:
    std::shared_ptr<ADatatype> front();
    std::shared_ptr<ADatatype> take(std::optional<std::chrono::nanoseconds> timeout);
    std::vector<std::shared_ptr<ADatatype>> takeAll();

    std::shared_ptr<OutputQueueState> state_;
};

// A send returns once the message is queued; the linked node applies it from the frame
// after the device reads it. The untimed sends wait while a blocking queue is full; the
// timed ones wait at most `timeout` (scaled by the simulator's time scale) and return false
// when the message could not be queued.
class DataInputQueue {
public:
    explicit DataInputQueue(std::shared_ptr<InputQueueState> state);

    std::string getName() const;
    bool isClosed() const;
    void close();
    void setMaxSize(unsigned int maxSize);
    unsigned int getMaxSize() const;
    void setBlocking(bool blocking);
    bool getBlocking() const;

    void send(const std::shared_ptr<ADatatype>& message);
    void send(const ADatatype& message);
    bool send(const std::shared_ptr<ADatatype>& message, std::chrono::milliseconds timeout);
    bool send(const ADatatype& message, std::chrono::milliseconds timeout);

private:
    std::shared_ptr<InputQueueState> state_;
};

} // namespace dai
