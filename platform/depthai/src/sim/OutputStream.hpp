// One stream from the device to the host: its transport, the host queue and the reader
// thread, the only thread that runs that queue's callbacks.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Transport.hpp"
#include "depthai/device/DataQueue.hpp"

namespace dai {
class OutputQueueState;
}

namespace daisim {

class OutputStream {
public:
    // A new host queue keeps the library's default of 16 messages, blocking. With a clock
    // the transport runs in real time (see Transport).
    OutputStream(std::string name, std::optional<DeviceClock> clock);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    const std::string& name() const { return name_; }
    Transport& transport() { return *transport_; }
    const std::shared_ptr<Transport>& sharedTransport() const { return transport_; }
    const std::shared_ptr<dai::DataOutputQueue>& queue() const { return queue_; }

    // Severs the stream and joins the reader (from the reader itself, lets it go).
    void close();
    // True on the reader thread while it runs the queue's callbacks.
    bool callingBackHere() const;
    // Closes the transport and then the queue, without waiting for the reader: the link is
    // gone, and the queue's getters say so.
    void sever();

private:
    const std::string name_;
    std::shared_ptr<Transport> transport_;
    std::shared_ptr<dai::OutputQueueState> state_;
    std::shared_ptr<dai::DataOutputQueue> queue_;
    std::thread reader_;
};

} // namespace daisim
