// The shared state behind a DataOutputQueue: the stored messages and the callbacks. The
// stream's reader thread stores each message and then runs the callbacks (holding the
// callback lock); the host takes stored messages. Options changed while the reader waits for
// room take effect at its next message only: a full blocking queue whose size drops to 0
// holds its reader until the queue closes, as the library's does.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "depthai/pipeline/datatype/ADatatype.hpp"

namespace dai {

class OutputQueueState {
public:
    using Callback = std::function<void(std::string, std::shared_ptr<ADatatype>)>;

    OutputQueueState(std::string name, unsigned int maxSize, bool blocking);

    const std::string& name() const { return name_; }

    // Reader side, in this order for each message. Size 0 stores nothing (and empties the
    // queue); when full a non-blocking queue drops its oldest, a blocking one waits until a
    // take makes room. False once closed.
    bool store(const std::shared_ptr<ADatatype>& message);
    // Every callback runs, in id order, with the callback lock held; a std::exception is
    // logged and the next callback still runs, anything else ends the reader thread (and the
    // process) as in the library. Nothing runs once the queue is closed.
    void runCallbacks(const std::shared_ptr<ADatatype>& message);

    // Host side. The getters and the option calls throw the close reason once the queue is
    // closed; a timed take whose queue closes while it waits returns null instead.
    std::shared_ptr<ADatatype> front();
    std::shared_ptr<ADatatype> take(std::optional<std::chrono::nanoseconds> timeout);
    std::vector<std::shared_ptr<ADatatype>> takeAll();
    void setMaxSize(unsigned int maxSize);
    unsigned int maxSize() const;
    void setBlocking(bool blocking);
    bool blocking() const;

    // Never throw. Both wait for a callback that is running; from a callback of this queue
    // they would wait for ever, so that call stops the process with the reason instead.
    int addCallback(Callback callback);
    bool removeCallback(int id);

    // `reason` is what the getters throw from then on: empty for the queue's own close, the
    // link's failure once the device closed or went away.
    void close(std::string reason = {});
    bool isClosed() const;

    // True on the reader thread while it runs this queue's callbacks.
    bool callingBackHere() const { return callbackThread_.load() == std::this_thread::get_id(); }

private:
    void throwIfClosed() const;
    void refuseFromCallback(const char* call) const;

    const std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable pushed_;
    std::condition_variable popped_;
    std::deque<std::shared_ptr<ADatatype>> messages_;
    unsigned int maxSize_;
    bool blocking_;
    bool closed_ = false;
    std::string reason_;

    // Held by the reader for all callbacks of one message, and by add and remove.
    std::mutex callbacksMutex_;
    std::map<int, Callback> callbacks_;
    int nextCallbackId_ = 0;
    // The reader while it runs callbacks; read without the callback lock.
    std::atomic<std::thread::id> callbackThread_{};
};

} // namespace dai
