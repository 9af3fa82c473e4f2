// Host ends of a device's streams. An output queue stores what its stream delivers (at
// most getMaxSize() messages; when full a non-blocking queue drops its oldest, a blocking
// one holds the stream back) and then hands each message to every callback, in arrival
// order, on the stream's own reader thread. Every operation on a closed queue throws.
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

    // Waits at most `timeout`, scaled by the simulator's time scale.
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

// Sends run on the caller's thread; the linked node applies what it receives from its
// next frame.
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

private:
    std::shared_ptr<InputQueueState> state_;
};

} // namespace dai
